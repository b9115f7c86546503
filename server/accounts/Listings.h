#pragma once
// Directory listings for LIST and NLST: which directory and mask, the access
// checks, Unix-style detailed lines, links, order and the entries left out.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FtpSrv.h"
#include "platform/Files.h"
#include "server/accounts/VirtualPaths.h"
#include "text/Regional.h"

namespace tessel::server::accounts {

// One listed entry: the name as shown, the detailed-line prefix before it
// (empty for a name-only listing) and the hidden attribute.
struct TListCell {
    std::string Name;
    std::string Line;
    bool Hidden = false;
};

inline constexpr std::string_view kLinkLine = "lrwxr-xr-x   1 ftp      ftp            0 Jan  1  1980 ";
inline constexpr std::string_view kLinkDirLine = "drwxr-xr-x   1 ftp      ftp            0 Jan  1  1980 ";

// The detailed-line prefix of an entry listed at `now` (local time). The size
// field is 11 characters wide and grows only for sizes that need more.
std::string DetailedPrefix(const platform::FindEntry& entry, text::TDateTime now);

enum class TCacheAnswer { Off, Miss, Hit };

// The directory cache's part in a listing; every hook may be left empty.
struct TListingCacheHooks {
    // Every listing: make room for the directory when the cache is full and
    // does not hold it.
    std::function<void(const std::string& dir)> MakeRoom;
    // Detailed listings without parameters: fill the cells when held.
    std::function<TCacheAnswer(const std::string& dir, std::vector<TListCell>& dirs, std::vector<TListCell>& others)>
        Lookup;
    // After a scan the cache asked for but did not hold.
    std::function<void(const std::string& dir, const std::vector<TListCell>& dirs,
                       const std::vector<TListCell>& others)>
        Store;
};

class TListings {
public:
    explicit TListings(const TPathContext& context) : ctx_(context) {}

    TListingCacheHooks Cache;

    void Bind(engine::TFtpServer& server);

    // The engine's listing event: writes the listing into `stream` and says
    // whether the session may list at all (it may enter the directory, and the
    // directory is not protected). `msgToSend` is left empty.
    void BuildDirectory(engine::TFtpCtrlSocket& session, const std::string& params, engine::TMemoryStream& stream,
                        bool detailed, std::string& msgToSend, bool& canList) const;

private:
    struct Request;
    void Build(engine::TFtpCtrlSocket& session, TUsrData& user, const Request& request,
               engine::TMemoryStream& stream) const;
    void Scan(const TUsrData& user, const Request& request, std::vector<TListCell>& dirs,
              std::vector<TListCell>& others) const;
    void AddLinks(engine::TFtpCtrlSocket& session, const TUsrData& user, const Request& request,
                  std::vector<TListCell>& dirs, std::vector<TListCell>& others) const;
    void Write(engine::TFtpCtrlSocket& session, const TUsrData& user, const Request& request,
               const std::vector<TListCell>& dirs, const std::vector<TListCell>& others,
               engine::TMemoryStream& stream) const;

    const TPathContext& ctx_;
};

}  // namespace tessel::server::accounts
