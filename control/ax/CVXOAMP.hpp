#pragma once
// The provisioning client: logs the user in at the provisioning server and applies the
// configuration document it answers, and applies documents given as text or files. Every
// document also sets the host's banner and the upgrade offer. Lives for one call.
#include <string>
#include <string_view>

class TiXmlElement;

namespace vx {

class CVXOAMP {
 public:
  CVXOAMP(std::string loginName, std::string password);

  // Skips certificate checks of the login; only for a server with a private authority.
  void SetIgnoreCertificateErrors(bool ignore) { ignoreCertificateErrors_ = ignore; }

  // True when the server answered 200 and its document was applied; the login group then
  // holds the server's verdict (Status, Message).
  bool Login(const std::string& server, bool relogin);
  bool ApplyDocumentText(std::string_view text);
  bool ApplyDocumentFile(const std::string& path);

  // The login address: `server` with the form fields joined to its query.
  std::string LoginUrl(const std::string& server, bool relogin) const;

  const std::string& Currency() const { return currency_; }
  const std::string& AmountRemaining() const { return amountRemaining_; }

  // Offers a pending upgrade; false when the engine must not start (a mandatory upgrade). With
  // `silent` nothing is shown: a mandatory upgrade still stops the start.
  static bool OfferUpgrade(bool silent);

 private:
  struct Steps;
  void readBilling(const TiXmlElement* billing);

  std::string loginName_;
  std::string password_;
  std::string currency_;
  std::string amountRemaining_;
  bool useGet_ = false;
  bool ignoreCertificateErrors_ = false;
};

// Percent-encodes a form key or value.
std::string FormEncode(std::string_view text);

}  // namespace vx
