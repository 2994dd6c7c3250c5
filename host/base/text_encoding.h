// Text conversion between the module's GBK and the UTF-8 that a person reads.
//
// The module's texts (failure reports, driver function messages) are GBK; they are shown
// to a person, and written into JSON, as UTF-8. Channel names in a channel table are
// UTF-8 and reach the module as GBK. Both directions use iconv on Linux and the system's
// code-page conversion (code page 936, through UTF-16) on Windows.
#pragma once

#include <string>

// GBK to UTF-8. Never fails: a byte sequence that is not GBK becomes U+FFFD, one per
// undecodable byte, so that a damaged text is still shown.
std::string GbkToUtf8(const std::string& gbk);

// True when `text` is well-formed UTF-8.
bool IsUtf8(const std::string& text);

// UTF-8 to GBK. False when the text is not UTF-8 or holds a character that GBK lacks;
// `gbk` is then unchanged.
bool Utf8ToGbk(const std::string& utf8, std::string* gbk);
