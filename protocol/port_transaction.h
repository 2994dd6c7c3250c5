// One exchange with an instrument, and the check of its reply.
//
// PortTransaction is the only code that calls the host's port services. It holds the port
// for exactly one exchange, in this order:
//   LockPort(port, 1, 0)              0: "端口超时错误。", false, nothing else is called
//   PreparePort(port)
//   WritePort(port, &frame, 0)        the whole frame, terminator included
//   ReadPortUntil(port, CR, &reply)   reply stays empty when nothing arrives
//   LockPort(port, 0, 0)
//   Sleep(1)                          after the release, so no other user of the port waits
// An exception of any type from a service while the port is held sets
// "端口操作异常错误。", releases the port once and continues to the caller unchanged.
// A reply that never arrives is not detected here: the empty reply fails ReplyCheck.
//
// ReplyCheck accepts a reply on its checksum alone: the two characters ahead of the last
// must equal FrameChecksum of the characters between the first and those two (substrings
// cut as CString::Mid cuts them). Nothing else is compared: not the "@", the CR, the device
// number nor the command letters.
#pragma once

#include "driver/asciidrv.h"
#include "platform/classlib/cstring.h"

// reply is empty when called; failure is written only when false is returned or an
// exception leaves.
bool PortTransaction(const HostServices& host, int port, const CString& frame, CString& reply,
                     CString& failure);
// failure is written only when false is returned: "返回数据为空。" for an empty reply,
// "返回数据校验错误。" for a checksum that does not match (or a reply too short for one).
bool ReplyCheck(const CString& reply, CString& failure);
