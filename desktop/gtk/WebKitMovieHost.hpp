#pragma once
// Pages in a WebKitGTK view inside one of our windows.
#include <webkit2/webkit2.h>

#include <functional>
#include <set>
#include <string>
#include <utility>

#include "desktop/core/ports/MovieHost.hpp"
#include "desktop/gtk/GtkWindows.hpp"

namespace vx::desktop::gtk {

class WebKitMovieHost final : public MovieHost {
 public:
  // `baseUrl` is the service's; `dataFolder` holds the local pages; `extraCaFile` (may be empty)
  // names a certificate authority the service's certificate may also chain to.
  WebKitMovieHost(GtkWindows& windows, std::string baseUrl, std::string dataFolder, std::string extraCaFile);
  ~WebKitMovieHost() override;
  WebKitMovieHost(const WebKitMovieHost&) = delete;
  WebKitMovieHost& operator=(const WebKitMovieHost&) = delete;

  // The user name and password a web proxy that asks is answered with; empty ones cancel.
  using ProxyCredentials = std::function<std::pair<std::string, std::string>()>;
  void setProxyCredentials(ProxyCredentials credentials) { proxyCredentials_ = std::move(credentials); }

  void create(WindowId window, ReadyStateHandler onReadyState) override;
  void loadUrl(const std::string& url) override;
  void loadHtml(const std::string& html, const std::string& baseUrl) override;
  void setPageCallHandler(PageCallHandler handler) override { pageCalls_ = std::move(handler); }
  bool callPage(const std::string& invokeXml) override;

 private:
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
  static gboolean onTlsErrors(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                              GTlsCertificateFlags errors, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void onRendererEnded(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean onAuthenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer self);
  static gboolean onPageMessage(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer self);
  static void onPageCallRan(GObject* view, GAsyncResult* result, gpointer);
  std::string answerPageMessage(JSCValue* message);
  bool allowedInView(const std::string& uri) const;
  void dropView();
  void retryAfterTlsAllowance(std::string uri);

  GtkWindows& windows_;
  std::string baseUrl_;
  std::string dataFolder_;
  std::string extraCaFile_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;  // owned by its window once added
  ReadyStateHandler onReadyState_;
  ProxyCredentials proxyCredentials_;
  PageCallHandler pageCalls_;
  // Known only to the script injected into the top frame: see PageBridgeScript.hpp.
  std::string bridgeSecret_;
  bool failed_ = false;
  // The reload after a certificate was allowed: its address until the refused load has ended, then
  // its turn on the loop; and each host with the certificate allowed for it, reloaded once only, so
  // a certificate the view still refuses cannot reload for ever.
  std::string tlsRetryUri_;
  guint tlsRetrySource_ = 0;
  std::set<std::string> tlsAllowances_;
};

}  // namespace vx::desktop::gtk
