/*
 * Sends one frame straight to a port and shows what came back, as readable lines or as one JSON
 * object. RunSend prepares the port, writes, reads up to the terminator and records it all in a
 * SentExchange. The two formatters work from that record alone, so they need no port. The exchange
 * is printed first and judged afterwards, which means a missing or damaged reply is still shown
 * before the command fails.
 */
#include "host/commissioning/send_command.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>

#include "host/base/hex_dump.h"
#include "host/base/run_control.h"
#include "host/commissioning/frame_text.h"
#include "host/outputs/json_format.h"
#include "host/outputs/terminal/readable_output.h"
#include "host/outputs/terminal_writer.h"
#include "host/ports/frame_trace.h"
#include "host/ports/port_counters.h"
#include "host/ports/port_factory.h"
#include "host/ports/port_stack.h"
#include "host/stop_signals.h"

namespace {

constexpr char Terminator = '\r';
// An RD reply's value block starts at this address.
constexpr int FirstBlockAddress = 5;
constexpr std::size_t BlockBytesPerLine = 16;
const char Indent[] = "  ";

// Rounded to whole milliseconds: 0.012 s gives "12 ms".
std::string Milliseconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000);
  return text;
}

std::string Counted(std::size_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Any width other than 1 or 2 is worded as a float, so callers must rule out a width of 0 first.
std::string ReadableWidth(int width) {
  if (width == 1) return "a byte";
  if (width == 2) return "a signed word";
  return "a packed float";
}

// The value block, sixteen addresses to a line, each line headed by its first address.
std::string ReadableBlock(const std::string& block) {
  // A 36-byte block takes three lines, headed 5, 21 and 37, the last holding four bytes. An empty
  // block gives an empty text.
  std::string lines;
  for (std::size_t start = 0; start < block.size(); start += BlockBytesPerLine) {
    char head[32];
    std::snprintf(head, sizeof head, "%s%5zu:", Indent,
                  start + static_cast<std::size_t>(FirstBlockAddress));
    lines += head;
    for (std::size_t i = start; i < block.size() && i < start + BlockBytesPerLine; ++i) {
      char byte[8];
      // The ninth byte of a line gets an extra space, which splits the line into two groups of
      // eight. Without the cast, a byte such as D2 would be sign-extended where char is signed and
      // print as FFFFFFD2, which does not fit the buffer.
      std::snprintf(byte, sizeof byte, i == start + 8 ? "  %02X" : " %02X",
                    static_cast<unsigned char>(block[i]));
      lines += byte;
    }
    lines += "\n";
  }
  return lines;
}

std::string ReadableFields(const ReplyFields& fields) {
  std::string text = fields.Letters + " reply of device " + EscapeFrame(fields.Device) + ": ";
  if (fields.Letters == "RD") {
    // An absent block and an empty one differ: absent means the data could not be read as hex
    // bytes, empty means the reply carried none.
    if (!fields.Block) return text + "data " + EscapeFrame(fields.Data) + " are not hex bytes\n";
    const std::size_t bytes = fields.Block->size();
    if (bytes == 0) return text + "no value block\n";
    // The range is inclusive, hence the -1: 8 bytes give addresses 5-12.
    text += Counted(bytes, "byte") + ", addresses " + std::to_string(FirstBlockAddress) + "-" +
            std::to_string(FirstBlockAddress + static_cast<int>(bytes) - 1) + "\n";
    return text + ReadableBlock(*fields.Block);
  }
  // The width is named only when it is known, that is, above 0.
  if (!fields.Value) {
    return text + "data " + EscapeFrame(fields.Data) + " are no value" +
           (fields.Width > 0 ? " of " + ReadableWidth(fields.Width) : std::string()) + "\n";
  }
  // Two hex characters stand for each byte, so a width of 2 shows the first four characters of the
  // data, as in "value 300 (a signed word, 2C01)".
  return text + "value " + ReadableNumber(*fields.Value) + " (" + ReadableWidth(fields.Width) +
         ", " + EscapeFrame(fields.Data.substr(0, 2 * fields.Width)) + ")\n";
}

}  // namespace

// The empty reply is ruled out first, so the checksum is worked out only for a reply that has
// bytes.
bool ExchangeSucceeded(const SentExchange& exchange) {
  return !exchange.Reply.empty() && CheckReplyChecksum(exchange.Reply).Correct();
}

std::string ReadableExchange(const SentExchange& exchange) {
  const std::string port = "port " + std::to_string(exchange.Port);
  std::string text = port + " > " + EscapeFrame(exchange.Sent) + "\n";
  // With no reply there is nothing to dump or check, so the text ends here.
  if (exchange.Reply.empty()) {
    return text + port + " < nothing within " + std::to_string(exchange.TimeoutMilliseconds) +
           " ms\n";
  }
  text += port + " < " + EscapeFrame(exchange.Reply) + "  (" +
          Counted(exchange.Reply.size(), "byte") + " in " + Milliseconds(exchange.Seconds) +
          (exchange.Terminated ? "" : "; no CR: the time-out ended the read") + ")\n";
  for (const std::string& line : HexDumpLines(exchange.Reply)) text += Indent + line + "\n";
  const ReplyChecksum checksum = CheckReplyChecksum(exchange.Reply);
  text += "checksum " + EscapeFrame(checksum.Received) +
          (checksum.Correct() ? ", correct" : ", wrong: its body's is " + checksum.Computed) + "\n";
  // The fields do not depend on the checksum verdict: a reply with a wrong checksum still shows
  // those that can be read.
  if (const std::optional<ReplyFields> fields = ReadReplyFields(exchange.Reply, exchange.Sent)) {
    text += ReadableFields(*fields);
  }
  return text;
}

std::string JsonExchange(const SentExchange& exchange) {
  JsonObject line;
  line.String("event", "reply")
      .Number("port", exchange.Port)
      .String("sent", EscapeFrame(exchange.Sent))
      .String("reply", EscapeFrame(exchange.Reply))
      .String("hex", HexFrame(exchange.Reply))
      .Number("bytes", exchange.Reply.size())
      .Raw("terminated", exchange.Terminated ? "true" : "false")
      .Number("elapsed", exchange.Seconds);
  // The checksum keys are left out for an empty reply, so a reader must not expect them on each
  // line.
  if (!exchange.Reply.empty()) {
    const ReplyChecksum checksum = CheckReplyChecksum(exchange.Reply);
    line.String("checksum", EscapeFrame(checksum.Received))
        .String("computed", checksum.Computed)
        .Raw("correct", checksum.Correct() ? "true" : "false");
  }
  if (const std::optional<ReplyFields> fields = ReadReplyFields(exchange.Reply, exchange.Sent)) {
    line.String("device", EscapeFrame(fields->Device)).String("command", fields->Letters);
    if (fields->Block) {
      std::string block = "[";
      for (std::size_t i = 0; i < fields->Block->size(); ++i) {
        if (i > 0) block += ",";
        // Cast to unsigned so that D2 is written as 210 and not as a negative number.
        block += std::to_string(static_cast<unsigned char>((*fields->Block)[i]));
      }
      line.Raw("block", block + "]");
    }
    if (fields->Value) line.Number("width", fields->Width).Number("value", *fields->Value);
  }
  return line.Close();
}

void RunSend(const SendOptions& options) {
  const LineOptions& lineOptions = options.Line;
  const std::string frame = options.AsIs ? AsIsFrame(options.Frame) : CompletedFrame(options.Frame);
  // A Ctrl-C cuts the wait for the reply short; the line is closed as after any send.
  RunControl control;
  // Declared before the port, so the port is destroyed first and signals are still handled while
  // it closes.
  StopSignals signals(control);
  PortCounters counters;
  std::unique_ptr<PortBackend> port = WrapPortBackend(
      OpenPortBackend(lineOptions.Port, control.StopDescriptor()), lineOptions.Wrapping,
      lineOptions.Port, lineOptions.TimeoutMilliseconds,
      lineOptions.Utc ? ShownZone::Utc : ShownZone::Local,
      [](const std::string& text) { WriteDiagnosticLine(std::cerr, text); }, counters);

  SentExchange exchange;
  exchange.Port = lineOptions.Port.Id;
  exchange.Sent = frame;
  exchange.TimeoutMilliseconds = lineOptions.TimeoutMilliseconds;
  // Runs before the clock starts, so the measured time covers the write and the read but not the
  // preparation.
  port->Prepare();
  const auto written = std::chrono::steady_clock::now();
  port->Write(frame, lineOptions.TimeoutMilliseconds);
  const PortRead read = port->ReadUntil(Terminator, lineOptions.TimeoutMilliseconds);
  exchange.Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count();
  exchange.Reply = read.Bytes;
  exchange.Terminated = read.AtTerminator;
  {
    std::lock_guard<std::mutex> hold(TerminalMutex());
    WriteAndFlush(std::cout,
                  lineOptions.Json ? JsonExchange(exchange) + "\n" : ReadableExchange(exchange));
  }
  // An empty reply after a stop request is reported as stopped, since the wait may have been cut
  // short and says nothing about the device.
  if (exchange.Reply.empty()) {
    throw HostFailure::RequestsFailed(control.StopRequested() ? "send: stopped before a reply"
                                                              : "send: no reply");
  }
  if (!ExchangeSucceeded(exchange)) throw HostFailure::RequestsFailed("send: wrong checksum");
}
