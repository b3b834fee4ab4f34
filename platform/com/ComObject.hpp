#pragma once
// Reference counting and interface lookup for an object that implements one or more interfaces,
// each derived from IUnknown; the first one also answers for IUnknown.
#include <atomic>

#include "platform/com/Unknown.hpp"

namespace vx {

template <typename Primary, typename... More>
class ComObject : public Primary, public More... {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = FindInterface(iid);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  DWORD AddRef() override { return ++references_; }
  DWORD Release() override {
    DWORD left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // `references` is what the creator holds: 1 when it keeps the new object, 0 when a smart
  // pointer will take the first reference.
  ComObject(const IID& primaryId, DWORD references) : primaryId_(primaryId), references_(references) {}
  virtual ~ComObject() = default;

  // The pointer that answers for `iid`, or null. This one knows IUnknown and the primary
  // interface; an object of more interfaces adds theirs.
  virtual void* FindInterface(const IID& iid) {
    return iid == IID_IUnknown || iid == primaryId_ ? static_cast<Primary*>(this) : nullptr;
  }

 private:
  const IID& primaryId_;
  std::atomic<DWORD> references_;
};

}  // namespace vx
