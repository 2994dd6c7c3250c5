// Test support: the module's texts as the GBK bytes it sends, written out in hex, so
// that a test cannot pass by converting both sides the same way. Shared by the module's
// unit tests (protocol/), its end-to-end tests (tests/) and pollhost's end-to-end tests.
#pragma once

// Failure texts.
constexpr char PortTimeoutHex[] = "B6CBBFDAB3ACCAB1B4EDCEF3A1A3";  // 端口超时错误。
constexpr char PortExceptionHex[] = "B6CBBFDAB2D9D7F7D2ECB3A3B4EDCEF3A1A3";  // 端口操作异常错误。
constexpr char EmptyReplyHex[] = "B7B5BBD8CAFDBEDDCEAABFD5A1A3";        // 返回数据为空。
constexpr char ChecksumHex[] = "B7B5BBD8CAFDBEDDD0A3D1E9B4EDCEF3A1A3";  // 返回数据校验错误。
constexpr char DigitCountHex[] = "CDA8B5C0BAC5CEBBCAFDB4EDCEF3A1A3";    // 通道号位数错误。
constexpr char DeviceNumberHex[] = "C9E8B1B8BAC5B3ACBDE7A1A3";          // 设备号超界。
constexpr char WidthDigitHex[] = "CDA8B5C0BAC5B5DAD2BBCEBBB4EDCEF3A1A3";  // 通道号第一位错误。
// 无法从返回数据中得到该通道的数据。
constexpr char ValueNotInReplyHex[] =
    "CEDEB7A8B4D3B7B5BBD8CAFDBEDDD6D0B5C3B5BDB8C3CDA8B5C0B5C4CAFDBEDDA1A3";
// 无法从返回的读参数数据中得到该通道的数据。
constexpr char ParameterNotInReplyHex[] =
    "CEDEB7A8B4D3B7B5BBD8B5C4B6C1B2CECAFDCAFDBEDDD6D0B5C3B5BDB8C3CDA8B5C0B5C4CAFDBEDDA1A3";
// The message of SetParaReadBack for an argument it does not take: "参数输入错误" and a
// newline, as a dialog shows it.
constexpr char ParameterInputErrorHex[] = "B2CECAFDCAE4C8EBB4EDCEF30A";

// Command titles, which open a failure report.
constexpr char WriteParameterTitleHex[] = "D0B4B2CECAFDD6B5C3FCC1EE";  // 写参数值命令
constexpr char ReadParameterTitleHex[] = "B6C1B2CECAFDD6B5C3FCC1EE";   // 读参数值命令
constexpr char ReadValuesTitleHex[] = "B6C1CBB2CAB1D6B5C3FCC1EE";      // 读瞬时值命令

// "通道名 = ", between the failure text and the channel name.
constexpr char ChannelNameLabelHex[] = "CDA8B5C0C3FB203D20";
