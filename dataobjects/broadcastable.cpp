/*
 * Defines the class records, destructors and empty archive form of the object tree's roots.
 */
#include "dataobjects/broadcastable.h"

IMPLEMENT_DYNAMIC(CTreeItem, CObject)
IMPLEMENT_SERIAL(CBroadcastable, CTreeItem, VERSIONABLE_SCHEMA | 1)

CTreeItem::~CTreeItem() = default;

CBroadcastable::~CBroadcastable() = default;

void CBroadcastable::Serialize(CArchive&) {}
