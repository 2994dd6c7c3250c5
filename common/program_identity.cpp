/*
 * Defines the version, from a build macro that must be a string literal, and the help hint.
 */
#include "common/program_identity.h"

const char ProjectVersion[] = ASCIIDRV_VERSION;

std::string TryHelpLine(const std::string& program) { return "try '" + program + " --help'"; }
