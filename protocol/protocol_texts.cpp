/*
 * Holds the fixed texts from which failure reports are joined.
 */
#include "protocol/protocol_texts.h"

// A const array is private to its source by default; the extern declarations in the included
// header are what let other sources link to these.
const char PortTimeoutFailure[] = "端口超时错误。";
const char PortExceptionFailure[] = "端口操作异常错误。";
const char EmptyReplyFailure[] = "返回数据为空。";
const char ReplyChecksumFailure[] = "返回数据校验错误。";
const char ChannelDigitCountFailure[] = "通道号位数错误。";
const char DeviceNumberFailure[] = "设备号超界。";
const char ChannelWidthFailure[] = "通道号第一位错误。";
const char ValueNotInReplyFailure[] = "无法从返回数据中得到该通道的数据。";
const char ParameterNotInReplyFailure[] = "无法从返回的读参数数据中得到该通道的数据。";

const char WriteParameterTitle[] = "写参数值命令";
const char ReadParameterTitle[] = "读参数值命令";
const char ReadValuesTitle[] = "读瞬时值命令";

// Carries its own blanks and equals sign because the report adds no separators.
const char ChannelNameLabel[] = "通道名 = ";
