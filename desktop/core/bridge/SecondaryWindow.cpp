/*
 * Opens and closes the search, billing and contact card windows on behalf of page calls.
 * openSecondaryWindow fills a spec from the kind, brings an already open window forward instead of
 * opening it again, and places a new one with placeSecondaryWindow against the main frame and the
 * work area under the pointer. A failed open posts an error box. closeSecondaryWindow first queues
 * flexOnClose for the main page, then posts a toolbar mouse-leave to the main frame, and only then
 * closes the window.
 */
#include "desktop/core/bridge/SecondaryWindow.hpp"

#include <algorithm>

#include "desktop/core/bridge/BridgeDefaults.hpp"
#include "desktop/core/bridge/MainPageRequests.hpp"

namespace vx::bridge {
namespace {

struct KindText {
  const char* windowClass;
  const char* failure;
};

// ContactCard breaks out to the shared return below, which also answers any value outside the
// enum.
KindText textOf(SecondaryKind kind) {
  switch (kind) {
    case SecondaryKind::Search: return {"_CSearchWnd_", "openSearch failed"};
    case SecondaryKind::Billing: return {"_CBillingWnd_", "openBilling failed"};
    case SecondaryKind::ContactCard: break;
  }
  return {"_CContactCardWnd_", "openCard failed"};
}

}  // namespace

std::string cardWindowName(const std::string& cardId) { return kCardWindowPrefix + cardId; }

Rect placeSecondaryWindow(const Rect& mainFrame, const Rect& workArea, int width, int height, SecondaryKind kind,
                          int shift) {
  // Left is chosen only when the window fits strictly between the work area's left edge and the
  // frame. For example, with the frame at x 300 and width 250, 0 < 50 holds, so the window starts
  // at x 50.
  bool onLeft = workArea.x < mainFrame.x - width;
  Rect r{onLeft ? mainFrame.x - width : mainFrame.right(), mainFrame.y, width, height};
  if (kind == SecondaryKind::ContactCard) {
    r.x += (onLeft ? -kCardCascade : kCardCascade) * shift;
    r.y += kCardCascade * shift;
  }
  // The max is applied after the min. So a window wider than the work area is pinned to its left
  // edge, and one taller than it to its top.
  r.x = std::max(workArea.x, std::min(r.x, workArea.right() - r.width));
  r.y = std::max(workArea.y, std::min(r.y, workArea.y + workArea.height - r.height));
  return r;
}

void openSecondaryWindow(BridgeCall& call, SecondaryKind kind, const std::string& cardId, int width, int height,
                         int shift) {
  if (width <= 0 || height <= 0) return;
  BridgeContext& c = call.context();
  KindText text = textOf(kind);
  SecondaryWindowSpec spec;
  switch (kind) {
    case SecondaryKind::Search: spec.name = spec.title = kSearchWindow; break;
    case SecondaryKind::Billing: spec.name = spec.title = kBillingWindow; break;
    case SecondaryKind::ContactCard:
      spec.name = cardWindowName(cardId);
      spec.title = cardId;
      break;
  }
  if (c.windows && c.windows->isOpen(spec.name)) return c.windows->bringForward(spec.name);
  // A card's class gets the card identifier appended, so each card window has its own class.
  spec.windowClass = kind == SecondaryKind::ContactCard ? text.windowClass + cardId : text.windowClass;
  if (c.windows) {
    spec.frame = placeSecondaryWindow(c.windows->mainFrameRect(), c.windows->workAreaUnderPointer(), width, height,
                                      kind, shift);
    spec.keepAbove = c.mainFrame && c.mainFrame->docked();
  }
  // Without a window system the open counts as failed, and the error box is still posted.
  if (!c.windows || !c.windows->open(spec)) {
    c.boxes.postErrorBox({text.failure, kProgramCaption, BoxKind::Error, BoxOwner::None});
  }
}

void closeSecondaryWindow(BridgeContext& context, const std::string& name, const std::string& pageName) {
  if (!context.windows || !context.windows->isOpen(name)) return;
  context.movie.callMovie(flexOnCloseRequest(pageName));
  if (context.mainFrame) context.mainFrame->post(HostMessage::MouseLeftToolbar);
  context.windows->close(name);
}

}  // namespace vx::bridge
