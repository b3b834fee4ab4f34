/*
 * Parses the version document with expat and compares dotted versions. The parser only handles end
 * tags and character data. Each character-data callback overwrites one shared buffer, and each end
 * tag with a recognised name copies that buffer, trimmed, into its field. Parsing starts from a
 * document that already holds the default minimum, so a document without a minversion element
 * keeps it.
 */
#include "desktop/core/updater/VersionDocument.hpp"

#include <expat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "desktop/core/updater/UpdaterDefaults.hpp"

namespace vx::desktop {

namespace {

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

struct ParseState {
  VersionDocument document;
  std::string lastPiece;
};

std::string trimmed(std::string_view text) {
  constexpr const char* kBlanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

std::string* field(VersionDocument& document, const char* name) {
  if (std::strcmp(name, "latestversion") == 0) return &document.latestVersion;
  if (std::strcmp(name, "minversion") == 0) return &document.minimumVersion;
  if (std::strcmp(name, "mandatory") == 0) return &document.mandatory;
  if (std::strcmp(name, "url") == 0) return &document.url;
  return nullptr;
}

void XMLCALL onText(void* data, const XML_Char* text, int length) {
  // Replaces rather than appends, so text that expat splits over several callbacks, or text left
  // from an earlier element, leaves only the latest piece.
  static_cast<ParseState*>(data)->lastPiece.assign(text, static_cast<std::size_t>(length));
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
  auto* state = static_cast<ParseState*>(data);
  // Unrecognised elements are ignored, and a recognised one seen twice keeps the later value.
  if (std::string* value = field(state->document, name)) *value = trimmed(state->lastPiece);
}

// Converts one part as the C library does; nothing when it overflows.
std::optional<long> versionPart(std::string_view part) {
  std::string text(part);
  errno = 0;
  // A part with no digits, including an empty one, converts to 0, which is how a missing part
  // counts as 0.
  long value = std::strtol(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return value;
}

}  // namespace

std::optional<VersionDocument> parseVersionDocument(std::string_view text) {
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (!parser) return std::nullopt;
  ParseState state;
  state.document.minimumVersion = kDefaultMinimumVersion;
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), nullptr, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  // The cap also keeps the length within the int that XML_Parse takes.
  if (text.size() > kMaxVersionDocumentBytes) return std::nullopt;
  if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK) {
    return std::nullopt;
  }
  return state.document;
}

bool isOlderVersion(std::string_view a, std::string_view b) {
  for (int part = 0; part < kComparedVersionParts; ++part) {
    std::size_t aDot = a.find('.');
    std::size_t bDot = b.find('.');
    std::optional<long> aValue = versionPart(a.substr(0, aDot));
    std::optional<long> bValue = versionPart(b.substr(0, bDot));
    if (!aValue || !bValue) return false;
    if (*aValue != *bValue) return *aValue < *bValue;
    // Once a version has no more dots it becomes empty, so its remaining parts compare as 0. For
    // "2.0.2" against "2.1", 2 equals 2, then 0 is less than 1, so the answer is true.
    a = aDot == std::string_view::npos ? std::string_view{} : a.substr(aDot + 1);
    b = bDot == std::string_view::npos ? std::string_view{} : b.substr(bDot + 1);
  }
  return false;
}

}  // namespace vx::desktop
