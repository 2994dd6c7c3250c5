// HostFailure: the one way anything in pollhost fails.
//
// A function that cannot do its job throws a HostFailure carrying the message a person
// reads and the exit status the failure earns: BadUse (2) for arguments or a table that
// are wrong, HostFault (1) for the host's own trouble (a module that does not load, a
// port that fails, output that cannot be written), RequestsFailed (3) for requests the
// module reported as failed where that fails the command (--strict, a one-shot read or
// write). main catches it, prints the message and exits with the status; after bad use
// it adds the hint to the help of the command that was misused.
//
// Two places cannot let it fly: the services the module calls back (an exception there
// would unwind through the module's own frames) and the port threads (an exception
// cannot cross threads). They record it in the run's RunControl instead, and the main
// thread throws it again once the run is over. Port services are the exception to the
// first rule: the module passes their failures back out of DoRead unchanged.
#pragma once

#include <stdexcept>
#include <string>

enum class ExitStatus { Success = 0, HostFault = 1, BadUse = 2, RequestsFailed = 3 };

class HostFailure : public std::runtime_error {
 public:
  HostFailure(ExitStatus status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  static HostFailure BadUse(const std::string& message) {
    return HostFailure(ExitStatus::BadUse, message);
  }
  static HostFailure HostFault(const std::string& message) {
    return HostFailure(ExitStatus::HostFault, message);
  }
  static HostFailure RequestsFailed(const std::string& message) {
    return HostFailure(ExitStatus::RequestsFailed, message);
  }
  ExitStatus Status() const noexcept { return status_; }
  // The subcommand whose help a bad use points to ("scan": `pollhost scan --help`); empty
  // for pollhost's own help.
  const std::string& HelpCommand() const noexcept { return helpCommand_; }
  HostFailure WithHelpCommand(const std::string& command) const {
    HostFailure failure(*this);
    failure.helpCommand_ = command;
    return failure;
  }

 private:
  ExitStatus status_;
  std::string helpCommand_;
};
