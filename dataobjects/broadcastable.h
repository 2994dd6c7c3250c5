// The roots of the host's data object tree.
//
// CTreeItem is the base of everything the host can show in its object tree; it has a
// run-time class record but no creator, is never registered and is never archived.
// CBroadcastable is the base of every object the host hands around as a result (sample
// sets, spectra, streams, images); it adds no fields and its archive form is empty.
//
// These declarations are shared with hosts, which read fields, ask GetRuntimeClass and
// delete through the virtual destructor; every other function of these classes lives in
// the module and is not reachable from a host.
#pragma once

#include "platform/classlib/object.h"

class CTreeItem : public CObject {
  DECLARE_DYNAMIC(CTreeItem)
 public:
  CTreeItem() = default;
  ~CTreeItem() override;
};

class CBroadcastable : public CTreeItem {
  DECLARE_SERIAL(CBroadcastable)
 public:
  CBroadcastable() = default;
  ~CBroadcastable() override;
  void Serialize(CArchive& archive) override;  // stores and loads nothing
};
