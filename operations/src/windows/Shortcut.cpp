// A shell shortcut's target, read through the shell's link object; the file
// is only loaded for reading, never resolved or followed.
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <string>

#include "SystemPaths.h"
#include "platform/Text.h"

namespace operations::detail {

namespace {

// COM for the calling thread, for as long as the call needs it.
class ComScope {
  public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    // A thread already in the other apartment model can still create the object.
    bool Usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

  private:
    HRESULT result_;
};

template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    ~ComPtr() {
        if (p_ != nullptr)
            p_->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T** Out() { return &p_; }
    T* operator->() const { return p_; }

  private:
    T* p_ = nullptr;
};

}  // namespace

std::string ShortcutTarget(const std::string& path) {
    ComScope com;
    if (!com.Usable())
        return {};
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.Out()))))
        return {};
    ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Out()))))
        return {};
    const std::u16string wide = platform::Utf8ToUtf16(path);
    if (FAILED(file->Load(reinterpret_cast<const wchar_t*>(wide.c_str()), STGM_READ)))
        return {};
    wchar_t target[MAX_PATH + 1] = {};
    if (link->GetPath(target, MAX_PATH, nullptr, SLGP_UNCPRIORITY) != S_OK)
        return {};
    return platform::Utf16ToUtf8(reinterpret_cast<const char16_t*>(target));
}

}  // namespace operations::detail
