// Test helper: the class-library exception that a piece of code raises, or null when it
// raises none. The caller owns what it gets back and releases it with Delete().
#pragma once

#include "platform/classlib/exceptions.h"

template <class Body>
CException* RaisedException(Body body) {
  try {
    body();
  } catch (CException* exception) {
    return exception;
  }
  return nullptr;
}
