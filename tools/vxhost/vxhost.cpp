// vxhost: the scriptable host of a registered control.
//   vxhost [--progid P | --clsid {GUID}] [--config FILE] [--set GROUP.KEY=VALUE]... [-e CMD]... [--script FILE|-]
// Exit codes: 0 every command succeeded, 1 a member failed, 2 a wait timed out, 3 usage or creation error.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/vxhost/HostSession.hpp"

namespace {

constexpr const char* kDefaultProgId = "VXSIPAx.VXSIP";

int usage() {
  std::fprintf(stderr,
               "usage: vxhost [--progid P | --clsid {GUID}] [--config FILE] [--set GROUP.KEY=VALUE]... [-e CMD]...\n"
               "              [--script FILE|-]\n"
               "--set values travel in one configuration document, applied after --config\n"
               "commands: get NAME [ARG...] | put NAME [ARG...] VALUE | call NAME [ARG...]\n"
               "          wait EVENT [PARAM=VALUE...] SECONDS | sleep MS | try COMMAND | params [GROUP]\n");
  return vx::host::kExitUsage;
}

std::string xmlEscaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// Adds one GROUP.KEY=VALUE to the document's parts: the login group stands at the top, the
// others under "Parameters". False when the text is not of that form.
bool addSetting(const std::string& setting, std::string* login, std::string* parameters) {
  std::size_t dot = setting.find('.');
  std::size_t equals = setting.find('=');
  if (dot == std::string::npos || equals == std::string::npos || dot == 0 || equals < dot + 2) return false;
  std::string group = setting.substr(0, dot);
  std::string key = setting.substr(dot + 1, equals - dot - 1);
  if (key.find_first_of(".<>&\"' /") != std::string::npos || group.find_first_of("<>&\"' /") != std::string::npos) {
    return false;
  }
  std::string element = "<" + key + ">" + xmlEscaped(setting.substr(equals + 1)) + "</" + key + ">";
  if (group == "Login") {
    *login += element;
  } else {
    *parameters += "<" + group + ">" + element + "</" + group + ">";
  }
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
  std::string login;
  std::string parameters;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--progid" && hasValue) {
      progId = argv[++i];
    } else if (arg == "--clsid" && hasValue) {
      clsid = argv[++i];
    } else if (arg == "--config" && hasValue) {
      config = argv[++i];
    } else if (arg == "--set" && hasValue) {
      if (!addSetting(argv[++i], &login, &parameters)) {
        std::fprintf(stderr, "vxhost: --set takes GROUP.KEY=VALUE, not %s\n", argv[i]);
        return vx::host::kExitUsage;
      }
    } else if (arg == "-e" && hasValue) {
      commands.push_back(argv[++i]);
    } else if (arg == "--script" && hasValue) {
      std::string file = argv[++i];
      if (file == "-") {
        readLines(std::cin, &commands);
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

  vx::host::HostSession session(stdout);
  if (int code = session.Create(progId, clsid); code != vx::host::kExitOk) return code;
  if (!config.empty()) {
    if (int code = session.ApplyConfiguration(config); code != vx::host::kExitOk) return code;
  }
  if (!login.empty() || !parameters.empty()) {
    std::string document = "<OAMPML>" + (login.empty() ? "" : "<Login>" + login + "</Login>") +
                           (parameters.empty() ? "" : "<Parameters>" + parameters + "</Parameters>") + "</OAMPML>";
    if (int code = session.ApplyConfigurationText(document); code != vx::host::kExitOk) return code;
  }
  for (const std::string& command : commands) {
    if (int code = session.Run(command); code != vx::host::kExitOk) return code;
  }
  return vx::host::kExitOk;
}
