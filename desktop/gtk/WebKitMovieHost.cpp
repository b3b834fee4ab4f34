/*
 * Shows the program's pages in a WebKitGTK view that create builds inside one of the GtkWindows
 * windows, replacing any earlier view while one ephemeral web context lasts for the object's life.
 * Each view gets a fresh bridge secret and the injected bridge script. Page calls come in through
 * onPageMessage and answerPageMessage to the page call handler, and callPage runs the page's
 * deliver function. Load signals keep failed_ and report ready or failed. A certificate that
 * chains to the extra authority is allowed once per host and certificate, then reloaded from an
 * idle task.
 */
#include "desktop/gtk/WebKitMovieHost.hpp"

#include <sys/random.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "desktop/core/bridge/BridgeOrigin.hpp"
#include "desktop/gtk/PageBridgeScript.hpp"
#include "platform/ui/ShellOpen.hpp"

namespace vx::desktop::gtk {

namespace {

template <typename T>
struct GObjectDeleter {
  // Accepts null, so a getter's empty result can be held without a check.
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;
struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// 128 bits from the kernel's generator, as hex; empty (no page then reaches the bridge) if it fails.
std::string randomSecret() {
  // Sixteen bytes become 32 lowercase hex digits, high nibble first, e.g. byte 0xA7 gives "a7"; a
  // short read counts as failure.
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
  std::string hex;
  for (unsigned char b : bytes) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 15];
  }
  return hex;
}

}  // namespace

WebKitMovieHost::WebKitMovieHost(GtkWindows& windows, std::string baseUrl, std::string dataFolder,
                                 std::string extraCaFile)
    : windows_(windows),
      baseUrl_(std::move(baseUrl)),
      dataFolder_(std::move(dataFolder)),
      extraCaFile_(std::move(extraCaFile)) {}

WebKitMovieHost::~WebKitMovieHost() {
  // The view goes first, since it was made with the context and its pending retry refers to this
  // object.
  dropView();
  if (context_) g_object_unref(context_);
}

void WebKitMovieHost::dropView() {
  // A pending retry is removed first, so its idle task cannot load into a view that is about to
  // go.
  if (tlsRetrySource_) g_source_remove(tlsRetrySource_);
  tlsRetrySource_ = 0;
  tlsRetryUri_.clear();
  if (!view_) return;
  // Handlers carrying this are cut on both the content manager and the view before destruction, so
  // no signal fired while the view dies reaches this host.
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(GTK_WIDGET(view_));
  // Balances g_object_ref_sink in create; gtk_widget_destroy has already taken the view out of its
  // window.
  g_object_unref(view_);
  view_ = nullptr;
}

void WebKitMovieHost::create(WindowId window, ReadyStateHandler onReadyState) {
  GtkWidget* host = windows_.widget(window);
  if (!host) return;
  // Made once and shared by later views, so certificates allowed on it stay allowed after a new
  // create.
  if (!context_) context_ = webkit_web_context_new_ephemeral();
  dropView();
  onReadyState_ = std::move(onReadyState);
  // A new secret per view, so a page left over from an earlier view carries the old one and no
  // longer counts as the top frame.
  bridgeSecret_ = randomSecret();
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  WebKitUserScript* script = webkit_user_script_new(
      pageBridgeScript(bridgeSecret_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);
  // Registered in the default script world with replies; the signal detail below names the same
  // handler, so only its messages arrive.
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kBridgeHandlerName, nullptr);
  g_signal_connect(content.get(), (std::string("script-message-with-reply-received::") + kBridgeHandlerName).c_str(),
                   G_CALLBACK(onPageMessage), this);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                       content.get(), nullptr));
  // The new widget starts with a floating reference; sinking it gives view_ a reference of its
  // own, which outlasts the container and is released in dropView.
  g_object_ref_sink(view_);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(onTlsErrors), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "authenticate", G_CALLBACK(onAuthenticate), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onRendererEnded), this);
  // A page is the program's face, not a browser: a right click shows no browser menu.
  g_signal_connect(view_, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                          WebKitHitTestResult*, gpointer) { return TRUE; }),
                   nullptr);
  gtk_container_add(GTK_CONTAINER(host), GTK_WIDGET(view_));
}

void WebKitMovieHost::loadUrl(const std::string& url) {
  if (!view_) return;
  // Cleared so that a failure of an earlier load does not hold back the ready report of this one.
  failed_ = false;
  webkit_web_view_load_uri(view_, url.c_str());
}

void WebKitMovieHost::loadHtml(const std::string& html, const std::string& baseUrl) {
  if (!view_) return;
  failed_ = false;
  webkit_web_view_load_html(view_, html.c_str(), baseUrl.c_str());
}

// The secret and the page's origin are checked before the core sees the call; a refused or
// malformed call is answered with an empty text, so the page's promise always settles.
gboolean WebKitMovieHost::onPageMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                        gpointer self) {
  auto* host = static_cast<WebKitMovieHost*>(self);
  // Every message gets a string reply, empty when refused; returning TRUE tells WebKit the reply
  // is given here.
  std::string answer = host->answerPageMessage(message);
  GObjectPtr<JSCValue> value(jsc_value_new_string(jsc_value_get_context(message), answer.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
  return TRUE;
}

std::string WebKitMovieHost::answerPageMessage(JSCValue* message) {
  // A missing view or handler, or a message that is not an object, is answered with an empty text.
  if (!view_ || !pageCalls_ || !jsc_value_is_object(message)) return {};
  // A missing or non-string property reads as an empty string.
  auto text = [message](const char* name) {
    GObjectPtr<JSCValue> property(jsc_value_object_get_property(message, name));
    if (!property || !jsc_value_is_string(property.get())) return std::string();
    gchar* value = jsc_value_to_string(property.get());
    std::string out = value ? value : "";
    g_free(value);
    return out;
  };
  const std::string secret = text("secret");
  // Only a message carrying this view's exact secret counts as coming from the top frame.
  const bool topFrame = !bridgeSecret_.empty() && secret == bridgeSecret_;
  const gchar* uri = webkit_web_view_get_uri(view_);
  if (!bridge::mayUseBridge(uri ? uri : "", topFrame, {baseUrl_, dataFolder_})) {
    std::fprintf(stderr, "vocarix-communicator: refused a page call from %s%s\n", topFrame ? "" : "a frame of ",
                 uri ? uri : "");
    return {};
  }
  // A handler that gives no answer hands the page an empty string.
  return pageCalls_(text("xml")).value_or("");
}

bool WebKitMovieHost::callPage(const std::string& invokeXml) {
  if (!view_) return false;
  // The XML goes through javaScriptString, so its quotes, line breaks and angle brackets cannot
  // end the argument early. True only means the script was queued; the outcome is only logged by
  // onPageCallRan.
  std::string script = "window.vxExternal.deliver(" + javaScriptString(invokeXml) + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, onPageCallRan, nullptr);
  return true;
}

void WebKitMovieHost::onPageCallRan(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
  if (error) {
    std::fprintf(stderr, "vocarix-communicator: a call into the page failed: %s\n", error->message);
    g_error_free(error);
  } else if (value && jsc_value_is_boolean(value.get()) && !jsc_value_to_boolean(value.get())) {
    std::fprintf(stderr, "vocarix-communicator: the page has no function for a call\n");
  }
}

void WebKitMovieHost::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* host = static_cast<WebKitMovieHost*>(self);
  if (event == WEBKIT_LOAD_STARTED) host->failed_ = false;
  // Once an allowance is pending, the refused load ends here: the retry is scheduled and this end
  // is not reported as the page's.
  if (event == WEBKIT_LOAD_FINISHED && !host->tlsRetryUri_.empty()) {
    host->retryAfterTlsAllowance(std::exchange(host->tlsRetryUri_, {}));
    return;
  }
  // WebKit also ends a failed load with FINISHED, so failed_ keeps a failure from being reported
  // as complete.
  if (event != WEBKIT_LOAD_FINISHED || host->failed_ || !host->onReadyState_) return;
  std::fprintf(stderr, "vocarix-communicator: page loaded\n");
  host->onReadyState_(kReadyStateComplete);
}

gboolean WebKitMovieHost::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
  auto* host = static_cast<WebKitMovieHost*>(self);
  // Set even for a cancelled load, so its FINISHED is not taken for a loaded page; the next
  // STARTED clears it.
  host->failed_ = true;
  // A load replaced by the next one, or a navigation kept out of the window, is no failure of the page.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;
  }
  std::fprintf(stderr, "vocarix-communicator: page %s did not load: %s (%s %d)\n", uri ? uri : "",
               error ? error->message : "", error ? g_quark_to_string(error->domain) : "", error ? error->code : 0);
  if (host->onReadyState_) host->onReadyState_(kReadyStateFailed);
  return FALSE;
}

void WebKitMovieHost::onRendererEnded(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  auto* host = static_cast<WebKitMovieHost*>(self);
  std::fprintf(stderr, "vocarix-communicator: the page's renderer ended\n");
  // The page is gone with its renderer, so this is reported as a failure.
  host->failed_ = true;
  if (host->onReadyState_) host->onReadyState_(kReadyStateFailed);
}

// The service's certificate may chain to the authority named for tests and the demo instead of
// the system's ones: it is checked against that authority and the host, never waved through.
gboolean WebKitMovieHost::onTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate* certificate,
                                      GTlsCertificateFlags, gpointer self) {
  auto* host = static_cast<WebKitMovieHost*>(self);
  // The refused load counts as failed whether or not an allowance follows, so its FINISHED is
  // never reported as ready.
  host->failed_ = true;
  if (host->extraCaFile_.empty() || !uri) return FALSE;
  GError* error = nullptr;
  GObjectPtr<GTlsCertificate> authority(g_tls_certificate_new_from_file(host->extraCaFile_.c_str(), &error));
  if (!authority) {
    g_clear_error(&error);
    return FALSE;
  }
  // The URI gives the host for the check, with port 443 when it names none; verify returns no
  // flags only when the certificate chains to the extra authority and matches that host.
  GObjectPtr<GSocketConnectable> identity(g_network_address_parse_uri(uri, 443, nullptr));
  if (!identity || g_tls_certificate_verify(certificate, identity.get(), authority.get()) != 0) return FALSE;
  std::unique_ptr<GUri, UriDeleter> parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
  if (!parsed || !g_uri_get_host(parsed.get())) return FALSE;
  gchar* pem = nullptr;
  g_object_get(certificate, "certificate-pem", &pem, nullptr);
  std::string allowance = std::string(g_uri_get_host(parsed.get())) + "\n" + (pem ? pem : "");
  g_free(pem);
  // The key is the host, a line break and the certificate's PEM. The same pair a second time gets
  // no reload, so a certificate the view still rejects is retried once only.
  if (!host->tlsAllowances_.insert(allowance).second) return FALSE;
  webkit_web_context_allow_tls_certificate_for_host(host->context_, certificate, g_uri_get_host(parsed.get()));
  // Loaded again once the refused load has ended: a load started before that end is cancelled with it.
  host->tlsRetryUri_ = uri;
  return TRUE;
}

// On the loop, not inside the ending load's own signal, and so that its end is not taken for the page's.
void WebKitMovieHost::retryAfterTlsAllowance(std::string uri) {
  struct Retry {
    WebKitMovieHost* host;
    std::string uri;
  };
  // Only one retry waits at a time; a newer one replaces it.
  if (tlsRetrySource_) g_source_remove(tlsRetrySource_);
  tlsRetrySource_ = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* retry = static_cast<Retry*>(data);
        // Cleared before loading, so dropView does not try to remove a source that is already
        // finishing.
        retry->host->tlsRetrySource_ = 0;
        retry->host->loadUrl(retry->uri);
        return G_SOURCE_REMOVE;
      },
      new Retry{this, std::move(uri)}, [](gpointer data) { delete static_cast<Retry*>(data); });
}

// Only a proxy is answered, and only with the stored proxy credentials; a server that asks gets
// nothing, and no dialog appears.
gboolean WebKitMovieHost::onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self) {
  auto* host = static_cast<WebKitMovieHost*>(self);
  std::pair<std::string, std::string> credentials;
  // Only a proxy request asks for credentials; a server's request leaves them empty and so is
  // cancelled.
  if (webkit_authentication_request_is_for_proxy(request) && host->proxyCredentials_) {
    credentials = host->proxyCredentials_();
  }
  // A retry means the offered pair was refused, so cancelling keeps it from being sent again and
  // again.
  if (credentials.first.empty() || webkit_authentication_request_is_retry(request)) {
    webkit_authentication_request_cancel(request);
    return TRUE;
  }
  WebKitCredential* credential = webkit_credential_new(credentials.first.c_str(), credentials.second.c_str(),
                                                       WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
  webkit_authentication_request_authenticate(request, credential);
  webkit_credential_free(credential);
  return TRUE;
}

bool WebKitMovieHost::allowedInView(const std::string& uri) const {
  auto under = [&uri](const std::string& prefix) {
    return uri == prefix || (uri.starts_with(prefix) && (prefix.ends_with('/') || uri[prefix.size()] == '/'));
  };
  return under(baseUrl_) || under("file://" + dataFolder_ + "/") || uri == "about:blank";
}

// Only the service's pages and our local ones open in the window; any other page a link leads
// to opens in the user's browser.
gboolean WebKitMovieHost::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self) {
  auto* host = static_cast<WebKitMovieHost*>(self);
  // Response decisions are left to WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  // Only a same-window navigation may stay; a new-window request is always refused here, even to
  // an allowed address.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && host->allowedInView(target)) return FALSE;
  webkit_policy_decision_ignore(decision);
  // Only a navigation the user started opens in the browser, so a page's script cannot launch it.
  if (webkit_navigation_action_is_user_gesture(action)) ShellOpen(target);
  return TRUE;
}

}  // namespace vx::desktop::gtk
