// pollhost dump FILE: the data objects of an archive, one JSON line each.
//
// The objects are read back by class name, so the module that defines the classes is
// loaded first (its classes are findable while it is loaded). A CRawData is printed as a
// data event without a port (an archive keeps none):
//     {"event":"data","key":42,"time":1797500000.25,"values":[...]}
// any other object by its class name, {"event":"object","class":"CSpectrumData"}, and a
// stored null pointer as {"event":"null"}.
#pragma once

#include <ostream>
#include <string>

// Prints every object of the archive to `out` and flushes it. HostFailure (HostFault)
// when the file cannot be read, the archive is damaged (what was read before the damage
// has been printed) or `out` cannot be written.
void DumpArchive(const std::string& path, std::ostream& out);
