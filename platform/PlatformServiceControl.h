#pragma once
// Service control from outside a service: opening the machine's service manager, creating,
// opening, deleting, querying, starting and controlling a service. On Windows this is the
// Service Control Manager; on Linux it is systemd, driven through systemctl, with the
// service kept as a unit file "<name>.service". Failing calls return false or nothing and
// leave the OS's last error set (on Linux with a note of what systemctl said).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Access rights in the Windows numbering. Linux has no rights of its own to ask for: systemd
// decides per call, and the rights are not looked at there.
inline constexpr uint32_t kScManagerConnect = 0x0001;
inline constexpr uint32_t kScManagerAllAccess = 0xF003F;
inline constexpr uint32_t kServiceQueryConfig = 0x0001;
inline constexpr uint32_t kServiceQueryStatus = 0x0004;
inline constexpr uint32_t kServiceStart = 0x0010;
inline constexpr uint32_t kServiceStop = 0x0020;
inline constexpr uint32_t kServicePauseContinue = 0x0040;
inline constexpr uint32_t kServiceAllAccess = 0xF01FF;

// Control codes.
inline constexpr uint32_t kControlStop = 1;
inline constexpr uint32_t kControlPause = 2;
inline constexpr uint32_t kControlContinue = 3;
inline constexpr uint32_t kControlInterrogate = 4;

// The members of a service's status that callers read; the states are numbered as on Windows
// (1 stopped … 7 paused). systemd reports no progress, so on Linux CheckPoint stays 0 and a
// pending state carries a short WaitHint to pace whoever polls it.
struct TServiceProgress {
  uint32_t CurrentState = 0;
  uint32_t ControlsAccepted = 0;
  uint32_t CheckPoint = 0;
  uint32_t WaitHint = 0;
};

// What the service manager stores of a service.
struct TServiceConfig {
  std::string CommandLine;  // as stored (Linux: the unit's ExecStart)
  std::string Account;      // Windows: as stored, "LocalSystem" for the system account;
                            // Linux: the unit's User=, "root" when it names none
};

// One argument of a service's stored command line, in double quotes, written so that the
// started program receives it exactly: on Windows by the rules its command line is split with
// (backslashes doubled where a quote follows them, a quote of the argument as \"); on Linux as
// systemd reads ExecStart= (backslash and quote escaped, "%" and "$" doubled).
std::string QuoteServiceArgument(const std::string& argument);

// An installed service of one machine: own process, started at boot, failures logged. The
// stored command line is the program's path, quoted by QuoteServiceArgument (a path with
// blanks is never left for the service manager to guess at), followed by the arguments. On
// Linux the service gets a folder of its own under /run, named after it (RuntimeDirectory=),
// which only its account can write.
struct TNewService {
  std::string Name;
  std::string DisplayName;
  std::string ProgramPath;
  std::string Arguments;  // the text after the program's path, from its leading blank on, each
                          // argument with blanks or quotes put through QuoteServiceArgument
  std::string Account;    // empty: the system account
  std::string Password;   // empty: none
};

class TService {
 public:
  TService();
  TService(TService&&) noexcept;
  TService& operator=(TService&&) noexcept;
  ~TService();

  bool Delete();
  bool QueryStatus(TServiceProgress& status);
  bool QueryConfig(TServiceConfig& config);
  bool Start();  // no start arguments
  // Sends the control and gives the status the service answered with. A refused control
  // gives false; where the service manager still reports the service's status with the refusal
  // (Windows: a service that is not running, or a control it does not accept now), status holds
  // it, and is left as it was otherwise.
  bool Control(uint32_t control, TServiceProgress& status);
  // True when this process is the one the service manager started for this service. Windows
  // cannot say so before the dispatcher connects, and answers true; on Linux systemd gives every
  // start an invocation id, which the started process finds in INVOCATION_ID.
  bool IsOwnProcess();

  struct TState;
  explicit TService(std::unique_ptr<TState> state);

 private:
  std::unique_ptr<TState> zState;
};

class TServiceManager {
 public:
  TServiceManager();
  TServiceManager(TServiceManager&&) noexcept;
  TServiceManager& operator=(TServiceManager&&) noexcept;
  ~TServiceManager();

  // The service manager of the machine (empty: this one), on its default database.
  static std::optional<TServiceManager> Open(const std::string& machine, uint32_t access);

  std::optional<TService> OpenByName(const std::string& name, uint32_t access);
  // Creates the service without starting it. An account that the machine does not know is
  // refused as Windows refuses it (error 1057 there), also where the service manager itself
  // would take any text.
  std::optional<TService> Create(const TNewService& service);

  struct TState;

 private:
  std::unique_ptr<TState> zState;
};

}  // namespace platform
