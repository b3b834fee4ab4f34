/*
 * Fills the page bridge template with this view's secret and the handler name, and turns any text
 * into a JavaScript string literal that can sit inside an evaluated script. The movie host calls
 * pageBridgeScript each time it builds a view, and wraps each invoke XML it sends into the page
 * with javaScriptString.
 */
#include "desktop/gtk/PageBridgeScript.hpp"

#include <cstdio>

namespace vx::desktop::gtk {
namespace {

// `@SECRET@` and `@HANDLER@` are replaced before injection.
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  const secret = '@SECRET@';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers['@HANDLER@'];
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const callbacks = new Map();

  function argument(element) {
    switch (element.tagName) {
      case 'string': return element.textContent;
      case 'number': return Number(element.textContent);
      case 'true': return true;
      case 'false': return false;
      default: return null;
    }
  }

  function deliver(xml) {
    const document = new DOMParser().parseFromString(String(xml), 'application/xml');
    const invoke = document.documentElement;
    if (document.querySelector('parsererror') || invoke.tagName !== 'invoke') return false;
    const callback = callbacks.get(invoke.getAttribute('name'));
    if (!callback) return false;
    const list = [...invoke.children].find((child) => child.tagName === 'arguments');
    const args = list ? [...list.children].map(argument) : [];
    try {
      callback(...args);
    } catch (error) {
      console.error(error);
    }
    return true;
  }

  function call(xml) {
    return post({ secret, xml: String(xml) }).then((reply) => (typeof reply === 'string' ? reply : ''), () => '');
  }

  function addCallback(name, callback) {
    if (typeof callback === 'function') callbacks.set(String(name), callback);
  }

  Object.defineProperty(window, 'vxExternal', {
    value: Object.freeze({ call, addCallback, deliver }),
    writable: false,
    configurable: false,
  });
})();
)JS";

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes past the inserted text, so text that the replacement itself contains is not
  // scanned again. For example, replacing "@A@" with "x@A@" in "@A@@A@" yields "x@A@x@A@" and
  // stops.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string pageBridgeScript(std::string_view secret) {
  std::string script(kScript);
  // The secret lands between single quotes without escaping, so it must hold no quote, backslash
  // or line break; randomSecret gives only hex digits.
  replaceAll(script, "@SECRET@", secret);
  replaceAll(script, "@HANDLER@", kBridgeHandlerName);
  return script;
}

// Quotes, backslashes, every control character, '<' and '>' (no "</script>" or "-->" can form)
// and the two line separators JavaScript ends a line at are written as escapes; other UTF-8
// passes unchanged.
std::string javaScriptString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // U+2028 and U+2029 are the three bytes E2 80 A8 and E2 80 A9 in UTF-8; the bound check makes
    // sure both following bytes exist before they are read.
    bool lineSeparator = c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                         (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9);
    if (lineSeparator) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Skips the two continuation bytes that the escape already stands for.
      i += 2;
    } else if (c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      // Bytes from 0x80 up, other than the two separators, are copied as they are, so multibyte
      // UTF-8 sequences stay whole.
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace vx::desktop::gtk
