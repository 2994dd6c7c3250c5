// CRawData and CRawDataValues: the timed sample set the module hands to the host, and one
// value in it.
//
// The host has these same classes: it owns a delivered CRawData, reads its fields and
// deletes it through the virtual destructor, so the layout below is binding in the 32-bit
// build (checked in data_object_layout.cpp):
//
//   CRawData (40 bytes)              CRawDataValues (48 bytes)
//    0 table pointer                  0 table pointer
//    4 ChannelKey                     4 Tag (from CRawDataValueBase)
//    8 Time (double)                  8 RequestCode
//   16 Values (CObArray, 20 bytes)   12 ChannelNumber
//   36 padding                       16 DeviceNumber
//                                    20 padding
//                                    24 Value (double)
//                                    32 Text1
//                                    36 Number1
//                                    40 Text2
//                                    44 padding
//
// Every double sits at a multiple of 8 (alignas, since the i386 ABI aligns doubles to 4).
// A CRawData owns the CRawDataValues in Values and deletes them, the last one first.
// Hosts must not call the non-virtual functions declared here: they are the module's.
#pragma once

#include "dataobjects/broadcastable.h"
#include "platform/classlib/arrays.h"
#include "platform/classlib/cstring.h"

class CRawData : public CBroadcastable {
  DECLARE_SERIAL(CRawData)
 public:
  // Values starts empty; ChannelKey and Time start at 0 and are set by whoever fills the
  // set (the poll cycle right after construction, an archive load by reading them).
  CRawData() noexcept;
  // Deletes every element of Values, the last one first.
  ~CRawData() override;
  void Serialize(CArchive& archive) override;

  // Appends one CRawDataValues with these fields (Tag 8, Number1 0, empty texts). No
  // earlier value of the same channel is looked for. When memory runs out the memory
  // exception passes to the caller and Values holds what it held before.
  void AddValue(int deviceNumber, int requestCode, int channelNumber, double value);

  int ChannelKey;          // the ChannelKey of the request the set answers
  alignas(8) double Time;  // the host's GetTime at the start of the request
  CObArray Values;         // owned CRawDataValues, in the order they were added
};

// The common part of the host's value records. It has no run-time class record of its
// own: GetRuntimeClass answers with CObject's.
class CRawDataValueBase : public CObject {
 public:
  CRawDataValueBase() noexcept;
  ~CRawDataValueBase() override;
  void Serialize(CArchive& archive) override;  // stores and loads nothing

  int Tag;  // 8 from construction on; the module never changes or archives it
};

// One channel value. Its run-time class record names CObject as its base (not
// CRawDataValueBase), so a CRawDataValues is no kind of CBroadcastable.
class CRawDataValues : public CRawDataValueBase {
  DECLARE_SERIAL(CRawDataValues)
 public:
  CRawDataValues() noexcept;
  ~CRawDataValues() override;
  void Serialize(CArchive& archive) override;

  int RequestCode;          // 300: read by the read-parameter command; 500: by read-values
  int ChannelNumber;        // the request's four-digit channel number
  int DeviceNumber;         // the instrument's device number, 0 .. 255
  alignas(8) double Value;  // the decoded channel value
  CString Text1;            // empty when made by the module
  int Number1;              // 0 when made by the module
  CString Text2;            // empty when made by the module
};
