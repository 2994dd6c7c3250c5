// The protocol's texts: failure texts, command titles and the channel-name label.
//
// Defined in one source compiled to GBK, so every user sends the same bytes whatever its
// own character set. A FailureReport joins them as: [command title] failure text, the
// label, the channel's name.
#pragma once

// Port transaction.
extern const char PortTimeoutFailure[];    // 端口超时错误。 the port could not be acquired
extern const char PortExceptionFailure[];  // 端口操作异常错误。 a port service raised
// Reply check.
extern const char EmptyReplyFailure[];     // 返回数据为空。
extern const char ReplyChecksumFailure[];  // 返回数据校验错误。
// Request checks of the frame builders.
extern const char ChannelDigitCountFailure[];  // 通道号位数错误。 not four characters
extern const char DeviceNumberFailure[];       // 设备号超界。 outside 0 .. 255
extern const char ChannelWidthFailure[];  // 通道号第一位错误。 width digit not 1, 2, 4
// Reply parsers.
extern const char ValueNotInReplyFailure[];  // 无法从返回数据中得到该通道的数据。
extern const char ParameterNotInReplyFailure[];  // 无法从返回的读参数数据中得到该通道的数据。

// Command titles, put ahead of a reply-check failure only.
extern const char WriteParameterTitle[];  // 写参数值命令
extern const char ReadParameterTitle[];   // 读参数值命令
extern const char ReadValuesTitle[];      // 读瞬时值命令

// Between the failure text and the channel's name.
extern const char ChannelNameLabel[];  // "通道名 = "
