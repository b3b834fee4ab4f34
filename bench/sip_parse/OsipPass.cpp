// The libosip2 side of the parser benchmark. The parser reads every header it knows into its
// structures while decoding; its typed getters then only walk them.
#include <osipparser2/osip_parser.h>
#include <osipparser2/sdp_message.h>

#include <cstring>
#include <memory>

#include "bench/sip_parse/ParsePass.hpp"

namespace vx::bench {
namespace {

struct MessageFree {
  void operator()(osip_message_t* sip) const { osip_message_free(sip); }
};
struct SdpFree {
  void operator()(sdp_message_t* sdp) const { sdp_message_free(sdp); }
};
struct TextFree {
  void operator()(char* text) const { osip_free(text); }
};

std::size_t length(const char* text) { return text ? std::strlen(text) : 0; }

std::size_t uriBytes(const osip_uri_t* uri) { return uri ? length(uri->host) + length(uri->username) : 0; }

// Every element of a list of parsed name-address headers (Contact, Route, Record-Route).
template <typename Get>
std::size_t readAddresses(const osip_message_t* sip, Get get, std::size_t& bytes) {
  std::size_t count = 0;
  osip_from_t* address = nullptr;
  for (int i = 0; get(sip, i, &address) >= 0; ++i, ++count) bytes += uriBytes(osip_from_get_url(address));
  return count;
}

// Reads every header through the library's getters; bytes sums what they gave, so a getter
// that returned nothing shows.
std::size_t readHeaders(const osip_message_t* sip, std::size_t& bytes) {
  std::size_t count = 0;
  osip_via_t* via = nullptr;
  for (int i = 0; osip_message_get_via(sip, i, &via) >= 0; ++i, ++count) bytes += length(via_get_host(via));
  for (const osip_from_t* address : {osip_message_get_from(sip), osip_message_get_to(sip)}) {
    if (!address) continue;
    ++count;
    bytes += uriBytes(address->url);
    osip_generic_param_t* tag = nullptr;
    if (osip_from_get_tag(const_cast<osip_from_t*>(address), &tag) >= 0) bytes += length(tag->gvalue);
  }
  if (const osip_call_id_t* callId = osip_message_get_call_id(sip)) {
    ++count;
    bytes += length(callId->number);
  }
  if (const osip_cseq_t* cseq = osip_message_get_cseq(sip)) {
    ++count;
    bytes += length(cseq->number) + length(cseq->method);
  }
  count += readAddresses(sip, [](const osip_message_t* m, int i, osip_from_t** d) { return osip_message_get_contact(m, i, d); }, bytes);
  count += readAddresses(sip, [](const osip_message_t* m, int i, osip_from_t** d) { return osip_message_get_route(m, i, d); }, bytes);
  count += readAddresses(sip, [](const osip_message_t* m, int i, osip_from_t** d) { return osip_message_get_record_route(m, i, d); }, bytes);
  osip_authorization_t* auth = nullptr;
  for (int i = 0; osip_message_get_authorization(sip, i, &auth) >= 0; ++i, ++count) {
    bytes += length(auth->username) + length(auth->response) + length(auth->nonce);
  }
  if (const osip_content_type_t* type = osip_message_get_content_type(sip)) {
    ++count;
    bytes += length(type->type) + length(type->subtype);
  }
  if (const osip_content_length_t* contentLength = osip_message_get_content_length(sip)) {
    ++count;
    bytes += length(contentLength->value);
  }
  // Max-Forwards, Allow, Supported, Event and the rest are kept as name and value.
  osip_header_t* header = nullptr;
  for (int i = 0; osip_message_get_header(sip, i, &header) >= 0; ++i, ++count) {
    bytes += length(header->hname) + length(header->hvalue);
  }
  return count;
}

const char* parseSdp(const osip_message_t* sip, std::size_t& media) {
  osip_body_t* body = nullptr;
  if (osip_message_get_body(sip, 0, &body) < 0 || !body->body) return "osip: no body to hold the SDP";
  sdp_message_t* raw = nullptr;
  if (sdp_message_init(&raw) != 0) return "osip: sdp_message_init failed";
  std::unique_ptr<sdp_message_t, SdpFree> sdp(raw);
  if (sdp_message_parse(sdp.get(), body->body) != 0) return "osip: sdp_message_parse failed";
  for (int i = 0; !sdp_message_endof_media(sdp.get(), i); ++i) {
    if (sdp_message_m_port_get(sdp.get(), i)) ++media;
  }
  if (!sdp_message_c_addr_get(sdp.get(), -1, 0)) return "osip: SDP without its connection address";
  return media ? nullptr : "osip: SDP without media";
}

}  // namespace

void osipSetUp() { parser_init(); }

ParseOutcome osipPass(const CorpusMessage& message, ParseMode mode, std::string* encoded) {
  ParseOutcome outcome;
  osip_message_t* raw = nullptr;
  if (osip_message_init(&raw) != 0) return {"osip: osip_message_init failed"};
  std::unique_ptr<osip_message_t, MessageFree> sip(raw);
  if (osip_message_parse(sip.get(), message.text.data(), message.text.size()) != 0) {
    return {"osip: osip_message_parse failed"};
  }
  if (mode == ParseMode::kDecode) return outcome;
  if (mode == ParseMode::kFull) {
    std::size_t bytes = 0;
    outcome.headersRead = readHeaders(sip.get(), bytes);
    if (bytes == 0) return {"osip: the getters gave nothing"};
    if (message.hasSdp) {
      if (const char* failure = parseSdp(sip.get(), outcome.mediaRead)) return {failure};
    }
  }
  // Right after parsing the library would hand back a copy of the received text; marked as
  // changed, it writes the message from its structures, which is the work being measured.
  osip_message_force_update(sip.get());
  char* text = nullptr;
  std::size_t textLength = 0;
  if (osip_message_to_str(sip.get(), &text, &textLength) != 0 || !text) return {"osip: osip_message_to_str failed"};
  std::unique_ptr<char, TextFree> owned(text);
  if (textLength == 0) return {"osip: empty encoding"};
  outcome.encodedBytes = textLength;
  if (encoded) encoded->assign(text, textLength);
  return outcome;
}

}  // namespace vx::bench
