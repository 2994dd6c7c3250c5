// ComPortClaim: a COM port held by one pollhost on Windows, in the sight of every other
// pollhost on the machine.
//
// Opening a port with share mode 0 does not keep a second program off it everywhere (wine
// does not enforce it, nor do some drivers of USB adapters), and two pollhosts polling one
// line read each other's replies. So a port is claimed before it is opened: a named mutex,
// Global\asciidrv-port-COM5, made while the port is open and closed after it. The claim is
// the mutex's existence, not its ownership: ownership belongs to a thread, and a port is
// opened on the main thread but reopened on its own. A name that exists is another
// pollhost's port ("COM5: in use by another program", as on Linux); the system removes the
// name once its last handle is closed, when the port closes or its process ends however it
// ends, so no claim outlives its holder.
//
// Global\, not Local\: a COM port is one per machine, and a pollhost that runs as a service
// (session 0) must refuse a port to a person's pollhost in a logged-on session as well as
// to another in its own. Making a mutex there needs no privilege. A claim made by another
// account cannot be opened by this one (access denied): it is taken too.
//
// The name is the port's device name as the system opens it (WindowsSerialPort::SystemName),
// upper case, so that COM5, com5 and \\.\COM5 are one claim.
#pragma once

#include <string>

class ComPortClaim {
 public:
  // Claims the port `device` (as the user gave it, for messages). HostFailure (HostFault):
  // "DEVICE: in use by another program" when a claim of that port exists, in this process
  // or another; "DEVICE: cannot lock: REASON" when the system makes none.
  explicit ComPortClaim(const std::string& device);
  ~ComPortClaim();  // the claim ends
  ComPortClaim(const ComPortClaim&) = delete;
  ComPortClaim& operator=(const ComPortClaim&) = delete;

  // The mutex's name for `device`: "Global\asciidrv-port-COM5" for COM5, com5 or \\.\COM5.
  static std::string NameFor(const std::string& device);

 private:
  void* mutex_;  // the mutex's HANDLE (<windows.h> stays out of this header)
};
