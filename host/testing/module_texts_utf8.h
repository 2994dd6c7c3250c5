// The module's failure texts as pollhost shows them (UTF-8), made from the GBK bytes in hex
// of tests/module_texts_hex.h through the same conversion pollhost uses, for the end-to-end
// tests that read pollhost's output.
#pragma once

#include <string>

#include "host/testing/end_to_end_support.h"
#include "tests/module_texts_hex.h"

namespace shown_text {
inline const std::string ChannelName = Utf8OfGbkHex(ChannelNameLabelHex);          // 通道名 =
inline const std::string ReadValues = Utf8OfGbkHex(ReadValuesTitleHex);            // 读瞬时值命令
inline const std::string ReadParameter = Utf8OfGbkHex(ReadParameterTitleHex);      // 读参数值命令
inline const std::string WriteParameter = Utf8OfGbkHex(WriteParameterTitleHex);    // 写参数值命令
inline const std::string EmptyReply = Utf8OfGbkHex(EmptyReplyHex);                 // 返回数据为空。
inline const std::string BadChecksum = Utf8OfGbkHex(ChecksumHex);                  // 返回数据校验错误。
inline const std::string NoData = Utf8OfGbkHex(ValueNotInReplyHex);                // 无法从返回数据中得到该通道的数据。
inline const std::string DeviceOutOfRange = Utf8OfGbkHex(DeviceNumberHex);         // 设备号超界。
inline const std::string ChannelDigits = Utf8OfGbkHex(DigitCountHex);              // 通道号位数错误。
inline const std::string FirstDigit = Utf8OfGbkHex(WidthDigitHex);                 // 通道号第一位错误。
}  // namespace shown_text
