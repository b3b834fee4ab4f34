// vxhost: the scriptable host of a registered control.
//   vxhost [--progid P | --clsid {GUID}] [--service-host HOST[:PORT]] [--config FILE] [--set GROUP.KEY=VALUE]...
//          [-e CMD]... [--script FILE|-] [--auto-answer MS] [--auto-drop] [--no-reinit]
//          [--audio device|file|null] [--play IN.wav] [--record OUT.wav] [--sheet-answers FILE]
// Without -e or --script on a terminal: the interactive prompt.
// Exit codes: 0 every command succeeded, 1 a member or check failed, 2 a wait timed out, 3 usage
// or creation error (an unknown member or event name included).
#include <arpa/inet.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "platform/MarkupEscape.hpp"
#include "platform/ui/SheetAnswers.hpp"
#include "platform/ui/UiDefaults.hpp"
#include "tools/vxhost/Console.hpp"
#include "tools/vxhost/HostSession.hpp"

namespace {

constexpr const char* kDefaultProgId = "VXSIPAx.VXSIP";
constexpr const char* kServiceHostVariable = "VX_SERVICE_HOST";

int usage() {
  std::fprintf(stderr,
               "usage: vxhost [--progid P | --clsid {GUID}] [--service-host HOST[:PORT]] [--config FILE]\n"
               "              [--set GROUP.KEY=VALUE]... [-e CMD]... [--script FILE|-]\n"
               "              [--auto-answer MS] [--auto-drop] [--no-reinit] [--audio device|file|null]\n"
               "              [--play IN.wav] [--record OUT.wav] [--sheet-answers FILE]\n"
               "without -e or --script on a terminal: an interactive prompt; --script - runs lines as they come\n"
               "--service-host sets VX_SERVICE_HOST, the SIP server both accounts use\n"
               "--auto-answer answers every offered call after MS ms, --auto-drop clears a DISCONNECTED line;\n"
               "--audio file takes the microphone from --play and writes the speakers to --record\n"
               "--no-reinit: no Initialize again when the control asks for it after an address change or a wake\n"
               "--set values travel in one configuration document, applied after --config\n"
               "--sheet-answers: the configuration sheet stays headless and takes its answers from FILE\n"
               "  (PAGE.FIELD=VALUE lines, Apply, and OK or Cancel to close each sheet)\n"
               "commands: get NAME [ARG...] | put NAME [ARG...] VALUE | call NAME [ARG...]\n"
               "          expect get NAME [ARG...] = VALUE | sleep MS | try COMMAND | params [GROUP] | help [NAME]\n"
               "          wait EVENT [PARAM=VALUE...] SECONDS [unless PARAM=VALUE...] [as NAME]\n");
  return vx::host::kExitUsage;
}

// Parameters that hold an IPv4 address as a number in network byte order. A document reads a
// number's leading digits only, so "127.0.0.2" would silently become 127; vxhost takes the dotted
// form and writes the number.
constexpr const char* kAddressSettings[] = {"Network.AdapterAddress", "Network.AdapterExternalAddress", "NAT.NATMask"};

std::string settingValue(const std::string& name, const std::string& value) {
  in_addr address{};
  bool isAddress = std::find(std::begin(kAddressSettings), std::end(kAddressSettings), name) != std::end(kAddressSettings);
  if (!isAddress || ::inet_pton(AF_INET, value.c_str(), &address) != 1) return value;
  return std::to_string(address.s_addr);
}

// The --set values as a configuration document: the login group at the top, the parameter
// groups under "Parameters". Groups and keys keep the order of their first mention; a key given
// again takes its last value, as on any command line. Each group is written as one element,
// since a document is read by the first element of each group's name.
class Settings {
 public:
  // False when the text is not of the form GROUP.KEY=VALUE.
  bool add(const std::string& setting) {
    std::size_t dot = setting.find('.');
    std::size_t equals = setting.find('=');
    if (dot == std::string::npos || equals == std::string::npos || dot == 0 || equals < dot + 2) return false;
    std::string group = setting.substr(0, dot);
    std::string key = setting.substr(dot + 1, equals - dot - 1);
    if (key.find_first_of(".<>&\"' /") != std::string::npos || group.find_first_of("<>&\"' /") != std::string::npos) {
      return false;
    }
    set(entries(group), key, settingValue(setting.substr(0, equals), setting.substr(equals + 1)));
    return true;
  }

  // The document, or an empty text when nothing was set.
  std::string document() const {
    std::string parameters;
    for (const auto& [group, values] : groups_) {
      if (group != kLogin) parameters += element(group, elements(values));
    }
    std::string login = loginElements();
    if (login.empty() && parameters.empty()) return "";
    return "<OAMPML>" + (login.empty() ? "" : element(kLogin, login)) +
           (parameters.empty() ? "" : element("Parameters", parameters)) + "</OAMPML>";
  }

 private:
  using Values = std::vector<std::pair<std::string, std::string>>;
  static constexpr const char* kLogin = "Login";

  Values& entries(const std::string& group) {
    auto known = std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g.first == group; });
    if (known == groups_.end()) known = groups_.insert(groups_.end(), {group, {}});
    return known->second;
  }
  static void set(Values& values, const std::string& key, const std::string& value) {
    auto known = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == key; });
    if (known == values.end()) values.emplace_back(key, value);
    else known->second = value;
  }
  static std::string element(const std::string& name, const std::string& content) {
    return "<" + name + ">" + content + "</" + name + ">";
  }
  static std::string elements(const Values& values) {
    std::string text;
    for (const auto& [key, value] : values) text += element(key, vx::markupEscaped(value));
    return text;
  }
  std::string loginElements() const {
    auto login = std::find_if(groups_.begin(), groups_.end(), [](const auto& g) { return g.first == kLogin; });
    return login == groups_.end() ? "" : elements(login->second);
  }

  std::vector<std::pair<std::string, Values>> groups_;
};

// The media engine's configuration for a headless audio backend, which the control's engine
// reads by name at every Initialize (VX_MEDIA_CONFIG). It lives in an anonymous memory file named
// through /proc/self/fd: there is no file on disk that an exit, however abrupt, could leave
// behind. The descriptor stays open for the life of the process. False when it cannot be made.
bool writeMediaConfiguration(const std::string& backend, const std::string& play, const std::string& record) {
  std::string document = "<VXSSip><Backend>" + vx::markupEscaped(backend) + "</Backend>";
  if (!play.empty()) document += "<InputFile>" + vx::markupEscaped(play) + "</InputFile>";
  if (!record.empty()) document += "<OutputFile>" + vx::markupEscaped(record) + "</OutputFile>";
  document += "</VXSSip>\n";
  int fd = ::memfd_create("vxhost-media", MFD_CLOEXEC);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < document.size()) {
    ssize_t n = ::write(fd, document.data() + done, document.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  std::string name = "/proc/self/fd/" + std::to_string(fd);
  if (done != document.size() || ::access(name.c_str(), R_OK) != 0) {
    ::close(fd);
    return false;
  }
  ::setenv("VX_MEDIA_CONFIG", name.c_str(), 1);
  return true;
}

bool readLines(std::istream& in, std::vector<std::string>* commands) {
  std::string line;
  while (std::getline(in, line)) commands->push_back(line);
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  std::string progId = kDefaultProgId;
  std::string clsid;
  std::string config;
  std::vector<std::string> commands;
  std::optional<std::size_t> streamAt;  // where `--script -` reads standard input, line by line
  Settings settings;
  long long autoAnswerMs = -1;
  bool autoDrop = false;
  bool reinit = true;
  std::string audio, play, record;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--progid" && hasValue) {
      progId = argv[++i];
    } else if (arg == "--clsid" && hasValue) {
      clsid = argv[++i];
    } else if (arg == "--service-host" && hasValue) {
      // The control reads it when it starts its engine; the default port is 5060.
      if (argv[++i][0] == '\0' || ::setenv(kServiceHostVariable, argv[i], 1) != 0) return usage();
    } else if (arg == "--config" && hasValue) {
      config = argv[++i];
    } else if (arg == "--set" && hasValue) {
      if (!settings.add(argv[++i])) {
        std::fprintf(stderr, "vxhost: --set takes GROUP.KEY=VALUE, not %s\n", argv[i]);
        return vx::host::kExitUsage;
      }
    } else if (arg == "--auto-answer" && hasValue) {
      char* end = nullptr;
      autoAnswerMs = std::strtoll(argv[++i], &end, 10);
      if (*end != '\0' || autoAnswerMs < 0) return usage();
    } else if (arg == "--auto-drop") {
      autoDrop = true;
    } else if (arg == "--no-reinit") {
      reinit = false;
    } else if (arg == "--audio" && hasValue) {
      audio = argv[++i];
      if (audio != "device" && audio != "file" && audio != "null") return usage();
    } else if (arg == "--play" && hasValue) {
      play = argv[++i];
    } else if (arg == "--record" && hasValue) {
      record = argv[++i];
    } else if (arg == "--sheet-answers" && hasValue) {
      // Scripted means headless, even on a display.
      if (!vx::LoadSheetAnswers(argv[++i]) || ::setenv(vx::ui::kUiVariable, vx::ui::kHeadless, 1) != 0) {
        std::fprintf(stderr, "vxhost: cannot read the sheet answers %s\n", argv[i]);
        return vx::host::kExitUsage;
      }
    } else if (arg == "-e" && hasValue) {
      commands.push_back(argv[++i]);
    } else if (arg == "--script" && hasValue) {
      std::string file = argv[++i];
      if (file == "-") {
        if (streamAt) return usage();
        streamAt = commands.size();
      } else {
        std::ifstream in(file);
        if (!in || !readLines(in, &commands)) {
          std::fprintf(stderr, "vxhost: cannot read %s\n", file.c_str());
          return vx::host::kExitUsage;
        }
      }
    } else {
      return usage();
    }
  }

  if ((!play.empty() || !record.empty()) && audio != "file") {
    std::fprintf(stderr, "vxhost: --play and --record need --audio file\n");
    return vx::host::kExitUsage;
  }
  if (!audio.empty() && !writeMediaConfiguration(audio, play, record)) {
    std::fprintf(stderr, "vxhost: cannot write the media configuration\n");
    return vx::host::kExitUsage;
  }
  vx::host::HostSession session(stdout);
  session.SetAutoAnswer(autoAnswerMs);
  session.SetAutoDrop(autoDrop);
  session.SetReinit(reinit);
  if (int code = session.Create(progId, clsid); code != vx::host::kExitOk) return code;
  if (!config.empty()) {
    if (int code = session.ApplyConfiguration(config); code != vx::host::kExitOk) return code;
  }
  if (std::string document = settings.document(); !document.empty()) {
    if (int code = session.ApplyConfigurationText(document); code != vx::host::kExitOk) return code;
  }
  for (std::size_t i = 0; i <= commands.size(); ++i) {
    if (streamAt == i) {
      if (int code = vx::host::RunLines(session, STDIN_FILENO); code != vx::host::kExitOk) return code;
    }
    if (i == commands.size()) break;
    if (int code = session.Run(commands[i]); code != vx::host::kExitOk) return code;
  }
  if (commands.empty() && !streamAt && ::isatty(STDIN_FILENO)) return vx::host::RunInteractive(session);
  return vx::host::kExitOk;
}
