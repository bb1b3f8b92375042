#pragma once
#include "services/Errors.h"

#include <QString>
#include <cstdint>
#include <memory>

struct FirebirdClientApi;

// The Firebird client library, loaded by name at start-up.
class FirebirdClientLibrary {
public:
    static constexpr const char* kDefaultName = "libfbclient.so.2";
    // Throws the start-up error naming the library when it cannot be loaded.
    static std::shared_ptr<FirebirdClientLibrary> load(const QString& name = kDefaultName);
    ~FirebirdClientLibrary();
    const FirebirdClientApi& api() const { return *api_; }
    // The server's status as an error: codes and messages joined by CR LF.
    FirebirdError errorFrom(const intptr_t* status) const;

private:
    FirebirdClientLibrary() = default;
    void* handle_ = nullptr;
    std::unique_ptr<FirebirdClientApi> api_;
};
