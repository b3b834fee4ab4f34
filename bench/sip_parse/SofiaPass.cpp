// The sofia-sip side of the parser benchmark. The parser reads every header it knows into its
// structures while decoding; the typed fields are then plain reads.
#include <sofia-sip/msg.h>
#include <sofia-sip/msg_header.h>
#include <sofia-sip/sdp.h>
#include <sofia-sip/sip.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/su_alloc.h>

#include <cstring>
#include <memory>

#include "bench/sip_parse/ParsePass.hpp"

namespace vx::bench {
namespace {

// Deleter that lets a unique_ptr hand the parsed message back through msg_destroy on every return
// path of sofiaPass, including the early failures.
struct MessageDestroy {
  void operator()(msg_t* msg) const { msg_destroy(msg); }
};
// Deleter for the SDP parser, so the parser is freed only when parseSdp returns, after the session
// taken from it has been read.
struct ParserFree {
  void operator()(sdp_parser_t* parser) const { sdp_parser_free(parser); }
};

// A missing string field counts as zero bytes, so an absent optional field such as a tag or a
// branch adds nothing instead of being dereferenced.
std::size_t length(const char* text) { return text ? std::strlen(text) : 0; }

// Adds host and user, either of which may be null; the url pointer itself is dereferenced, so the
// header must carry one.
std::size_t urlBytes(const url_t* url) { return length(url->url_host) + length(url->url_user); }

// items is a null-terminated array of strings, and a null array gives 0; for {"timer", "100rel",
// null} the sum is 5 + 6 = 11.
std::size_t itemBytes(msg_param_t const* items) {
  std::size_t bytes = 0;
  for (; items && *items; ++items) bytes += length(*items);
  return bytes;
}

// Reads the typed fields of every header the message holds; bytes sums what they gave.
std::size_t readHeaders(const sip_t* sip, std::size_t& bytes) {
  std::size_t count = 0;
  // chain walks one header kind's linked list through the member pointer `next`, adding 1 to count
  // and bytesOf to bytes for each entry; for two Via headers, count grows by 2.
  auto chain = [&](auto* header, auto next, auto bytesOf) {
    for (; header; header = header->*next, ++count) bytes += bytesOf(header);
  };
  chain(sip->sip_via, &sip_via_t::v_next, [](const sip_via_t* v) { return length(v->v_host) + length(v->v_branch); });
  chain(sip->sip_route, &sip_route_t::r_next, [](const sip_route_t* r) { return urlBytes(r->r_url); });
  // The lambda takes sip_route_t, so record-route entries are read through the route structure.
  chain(sip->sip_record_route, &sip_record_route_t::r_next, [](const sip_route_t* r) { return urlBytes(r->r_url); });
  chain(sip->sip_contact, &sip_contact_t::m_next, [](const sip_contact_t* m) { return urlBytes(m->m_url); });
  chain(sip->sip_authorization, &sip_authorization_t::au_next,
        [](const sip_authorization_t* a) { return length(a->au_scheme) + itemBytes(a->au_params); });
  chain(sip->sip_supported, &sip_supported_t::k_next, [](const sip_supported_t* k) { return itemBytes(k->k_items); });
  chain(sip->sip_accept, &sip_accept_t::ac_next, [](const sip_accept_t* a) { return length(a->ac_type); });
  // Headers the parser has no class for are kept in sip_unknown; their name and value are read
  // too, so they are counted.
  chain(sip->sip_unknown, &sip_unknown_t::un_next,
        [](const sip_unknown_t* u) { return length(u->un_name) + length(u->un_value); });
  // one covers headers held as a single structure: an absent header adds nothing to count or to
  // bytes.
  auto one = [&](const auto* header, auto bytesOf) {
    if (!header) return;
    ++count;
    bytes += bytesOf(header);
  };
  auto address = [](const sip_addr_t* a) { return urlBytes(a->a_url) + length(a->a_tag); };
  one(sip->sip_from, address);
  one(sip->sip_to, address);
  one(sip->sip_call_id, [](const sip_call_id_t* i) { return length(i->i_id); });
  // Numeric fields add 1 when non-zero, so reading the number still moves bytes without adding its
  // size.
  one(sip->sip_cseq, [](const sip_cseq_t* c) { return length(c->cs_method_name) + (c->cs_seq ? 1 : 0); });
  one(sip->sip_max_forwards, [](const sip_max_forwards_t* m) { return std::size_t{m->mf_count ? 1u : 0u}; });
  one(sip->sip_content_type, [](const sip_content_type_t* c) { return length(c->c_type); });
  // Content-Length adds its own value, so a message without a body adds 0 here.
  one(sip->sip_content_length, [](const sip_content_length_t* l) { return std::size_t{l->l_length}; });
  one(sip->sip_event, [](const sip_event_t* o) { return length(o->o_type); });
  one(sip->sip_subscription_state, [](const sip_subscription_state_t* s) { return length(s->ss_substate); });
  one(sip->sip_user_agent, [](const sip_user_agent_t* g) { return length(g->g_string); });
  one(sip->sip_allow, [](const sip_allow_t* k) { return itemBytes(k->k_items); });
  one(sip->sip_expires, [](const sip_expires_t* e) { return std::size_t{e->ex_delta ? 1u : 0u}; });
  // count covers only the kinds listed above; headers of any other class are neither counted nor
  // read.
  return count;
}

// Every header of the message must have been read into its class: one kept as an error
// fragment would mean the parser skipped it.
bool everyHeaderParsed(msg_t* msg) {
  // Walks the chain of every header in the message through sh_succ, not only the kinds readHeaders
  // reads.
  for (msg_header_t* h = *msg_chain_head(msg); h; h = h->sh_succ) {
    if (h->sh_class == sip_error_class) return false;
  }
  return true;
}

// Returns null on success or else the failing step's text; media is added to, counting each usable
// media line.
const char* parseSdp(const sip_t* sip, std::size_t& media) {
  const sip_payload_t* payload = sip->sip_payload;
  if (!payload || !payload->pl_data) return "sofia: no payload to hold the SDP";
  std::unique_ptr<sdp_parser_t, ParserFree> parser(
      sdp_parse(nullptr, payload->pl_data, static_cast<issize_t>(payload->pl_len), 0));
  const sdp_session_t* session = sdp_session(parser.get());
  if (!session) return "sofia: sdp_parse failed";
  for (const sdp_media_t* m = session->sdp_media; m; m = m->m_next) {
    // A media line counts only with a non-zero port and at least one rtpmap, so a rejected stream
    // with port 0 is skipped.
    if (m->m_port && m->m_rtpmaps) ++media;
  }
  // The session-level connection line and its address are required; an address on a single media
  // line alone is not enough.
  if (!session->sdp_connection || !session->sdp_connection->c_address) return "sofia: SDP without its connection address";
  return media ? nullptr : "sofia: SDP without media";
}

}  // namespace

// Does nothing; this library needs no global state before the passes run.
void sofiaSetUp() {}

ParseOutcome sofiaPass(const CorpusMessage& message, ParseMode mode, std::string* encoded) {
  ParseOutcome outcome;
  // Parses the whole text into a message using the default SIP class with no flags; the length is
  // passed, so the text need not be terminated.
  std::unique_ptr<msg_t, MessageDestroy> msg(
      msg_make(sip_default_mclass(), 0, message.text.data(), static_cast<ssize_t>(message.text.size())));
  if (!msg) return {"sofia: msg_make failed"};
  const sip_t* sip = sip_object(msg.get());
  // The pass fails when there is no sip object, when the message or the sip object carries an
  // error, or when there is neither a request line nor a status line.
  if (!sip || msg_has_error(msg.get()) || sip->sip_error || !(sip->sip_request || sip->sip_status)) {
    return {"sofia: the message did not parse"};
  }
  // Decoding has already happened inside msg_make, so decode mode stops here.
  if (mode == ParseMode::kDecode) return outcome;
  if (mode == ParseMode::kFull) {
    std::size_t bytes = 0;
    outcome.headersRead = readHeaders(sip, bytes);
    // bytes stays 0 only when none of the listed headers gave any field.
    if (bytes == 0 || !everyHeaderParsed(msg.get())) return {"sofia: a header was not parsed"};
    // The SDP is parsed only when the corpus marks the message as carrying one, so a message with
    // no body does not fail here.
    if (message.hasSdp) {
      if (const char* failure = parseSdp(sip, outcome.mediaRead)) return {failure};
    }
  }
  std::size_t textLength = 0;
  // The text is allocated from the message's home, so it lives only as long as msg does and is
  // copied out below.
  char* text = msg_as_string(msg_home(msg.get()), msg.get(), nullptr, 0, &textLength);
  if (!text || textLength == 0) return {"sofia: msg_as_string failed"};
  outcome.encodedBytes = textLength;
  // The copy into encoded must happen before msg is destroyed on return.
  if (encoded) encoded->assign(text, textLength);
  return outcome;
}

}  // namespace vx::bench
