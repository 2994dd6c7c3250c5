// The body of CObArray::Add, included by arrays.h for every caller (inline) and by
// arrays.cpp once (CLASSLIB_OBJECT_ARRAY_INLINE empty: the library's exported definition).
// No include guard: each includer defines CLASSLIB_OBJECT_ARRAY_INLINE first.

CLASSLIB_OBJECT_ARRAY_INLINE int CObArray::Add(CObject* element) {
  if (m_nSize < m_nMaxSize) {
    m_pData[m_nSize] = element;
    return m_nSize++;
  }
  return AddGrowing(element);
}
