/*
 * Raises each of the library's exceptions through its AfxThrow function and checks what arrives:
 * its class, the values it carries and what its release gives back. RaisedException hands back the
 * thrown pointer, and the test then plays the catcher, who owes it a Delete.
 */
#include "platform/classlib/exceptions.h"

#include <gtest/gtest.h>

#include "platform/classlib/allocation_watch.h"
#include "platform/classlib/raised_exception.h"

namespace {

TEST(ExceptionTest, MemoryExceptionIsOneSharedObjectThatDeleteKeeps) {
  CException* first = RaisedException([] { AfxThrowMemoryException(); });
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsKindOf(RUNTIME_CLASS(CMemoryException)));
  first->Delete();
  first->Delete();  // releasing the shared object again is harmless
  CException* second = RaisedException([] { AfxThrowMemoryException(); });
  EXPECT_EQ(second, first);
  EXPECT_STREQ(second->GetRuntimeClass()->m_lpszClassName, "CMemoryException");
}

TEST(ExceptionTest, FileExceptionCarriesCauseOsErrorAndFileName) {
  AllocationWatch watch;
  CException* caught =
      RaisedException([] { AfxThrowFileException(CFileException::invalidFile, 2, "数据.arc"); });
  ASSERT_NE(caught, nullptr);
  ASSERT_TRUE(caught->IsKindOf(RUNTIME_CLASS(CFileException)));
  EXPECT_FALSE(caught->IsKindOf(RUNTIME_CLASS(CMemoryException)));
  auto* file = static_cast<CFileException*>(caught);
  EXPECT_EQ(file->m_cause, 6);
  EXPECT_EQ(file->m_lOsError, 2);
  EXPECT_EQ(file->m_strFileName, "\xCA\xFD\xBE\xDD.arc");
  caught->Delete();
  // The copied file name was the exception's one block from the shared allocator, and it goes with
  // the exception.
  EXPECT_EQ(watch.Held(), 0);
}

TEST(ExceptionTest, ExceptionObjectsComeFromTheOrdinaryHeap) {
  AllocationWatch watch;
  // This refusal is never used up: the object comes from malloc and no name is copied. The call
  // with 0 at the end withdraws it, so that it does not strike a later test.
  AfxFailNthAllocation(1);
  CException* caught = RaisedException([] { AfxThrowFileException(CFileException::endOfFile); });
  ASSERT_NE(caught, nullptr);
  EXPECT_TRUE(caught->IsKindOf(RUNTIME_CLASS(CFileException)));
  EXPECT_EQ(watch.Made(), 0);
  caught->Delete();
  AfxFailNthAllocation(0);
}

TEST(ExceptionTest, FileExceptionIsRaisedEvenWhenItsNameCannotBeCopied) {
  AllocationWatch watch;
  // The refusal strikes the copying of the name. FileNameOrEmpty swallows the memory exception
  // raised there and leaves the name empty, so the file exception still arrives with its own
  // cause.
  AfxFailNthAllocation(1);
  CException* caught =
      RaisedException([] { AfxThrowFileException(CFileException::invalidFile, -1, "a.arc"); });
  ASSERT_NE(caught, nullptr);
  ASSERT_TRUE(caught->IsKindOf(RUNTIME_CLASS(CFileException)));
  auto* file = static_cast<CFileException*>(caught);
  EXPECT_EQ(file->m_cause, CFileException::invalidFile);
  EXPECT_TRUE(file->m_strFileName.IsEmpty());
  caught->Delete();
  EXPECT_EQ(watch.Held(), 0);
}

TEST(ExceptionTest, ArchiveExceptionCarriesItsCause) {
  CException* caught =
      RaisedException([] { AfxThrowArchiveException(CArchiveException::badClass); });
  ASSERT_NE(caught, nullptr);
  ASSERT_TRUE(caught->IsKindOf(RUNTIME_CLASS(CArchiveException)));
  // In a CFileException the value 6 is invalidFile, so a cause has meaning only once the class is
  // known.
  EXPECT_EQ(static_cast<CArchiveException*>(caught)->m_cause, 6);
  EXPECT_TRUE(static_cast<CArchiveException*>(caught)->m_strFileName.IsEmpty());
  caught->Delete();
}

TEST(ExceptionTest, ExceptionClassesDescendFromCException) {
  for (const CRuntimeClass* record :
       {RUNTIME_CLASS(CMemoryException), RUNTIME_CLASS(CFileException),
        RUNTIME_CLASS(CArchiveException)}) {
    EXPECT_TRUE(record->IsDerivedFrom(RUNTIME_CLASS(CException))) << record->m_lpszClassName;
    EXPECT_TRUE(record->IsDerivedFrom(RUNTIME_CLASS(CObject))) << record->m_lpszClassName;
    EXPECT_EQ(record->m_pfnCreateObject, nullptr) << record->m_lpszClassName;
  }
}

}  // namespace
