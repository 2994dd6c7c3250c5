// pollhost dump FILE: the data objects of an archive, one readable line per value (or
// with --json one JSON line per object).
//
// The objects are read back by class name, so the module that defines the classes is
// loaded first (its classes are findable while it is loaded). A CRawData is shown as its
// values, without a port or a name (an archive keeps neither):
//     2026-11-01 13:00:00.250+01:00  key 42  device 1  code 500  channel 2006  value 300
//     {"event":"data","key":42,"time":1797500000.25,"values":[...]}
// any other object by its class name ("object CSpectrumData",
// {"event":"object","class":"CSpectrumData"}), and a stored null pointer as "(null)" or
// {"event":"null"}.
#pragma once

#include <ostream>
#include <string>

#include "host/base/time_text.h"

// Prints every object of the archive to `out` and flushes it. HostFailure (HostFault)
// when the file cannot be read, is no archive ("FILE is not an archive": its first object
// cannot be read), is damaged (what was read before the damage has been printed) or `out`
// cannot be written.
void DumpArchive(const std::string& path, bool json, ShownZone zone, std::ostream& out);
