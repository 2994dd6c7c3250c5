// CArchive: the class library's archive. (Placeholder until the archive lands.)
#pragma once

#include "platform/classlib/classlib_api.h"

class CLASSLIB_API CArchive;
