#pragma once
// The game network's players as its client library shows them: players by id, the local player
// (authentication, friends), invitations and the matchmaker that hands them over. Completions run
// later on the main thread; an error is a non-empty text.
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/gamenet/GameNetwork.h"

class GKPlayer : public NSObject {
public:
    using PlayersHandler = std::function<void(const std::vector<Ref<GKPlayer>>& players, const std::string& error)>;

    // Autoreleased.
    static GKPlayer* playerWithID(const std::string& playerID, const std::string& alias);

    virtual const std::string& playerID() const { return _playerID; }
    virtual const std::string& alias() const { return _alias; }
    const std::string& displayName() const { return alias(); }

    // The players the network knows among the ids, in the ids' order.
    static void loadPlayersForIdentifiers(const std::vector<std::string>& identifiers, PlayersHandler handler);

protected:
    ~GKPlayer() override = default;
    std::string _playerID;
    std::string _alias;
};

class GKLocalPlayer : public GKPlayer {
public:
    // The one local player; its id and alias follow whoever is signed in.
    static GKLocalPlayer* localPlayer();

    bool isAuthenticated() const;
    // Starts signing in (nothing when signed in already); the change arrives as
    // kGKPlayerAuthenticationDidChangeNotificationName.
    void authenticate();
    // The friends' ids once loadFriends has completed since the sign-in, else nullptr.
    const std::vector<std::string>* friends() const;
    void loadFriendsWithCompletionHandler(
        std::function<void(const std::vector<std::string>& friends, const std::string& error)> handler = {});

    const std::string& playerID() const override;
    const std::string& alias() const override;

protected:
    ~GKLocalPlayer() override = default;

private:
    mutable std::string _cachedAlias;
};

// An invitation to a two-player match.
class GKInvite : public NSObject {
public:
    explicit GKInvite(const std::string& inviter) : _inviter(inviter) {}
    const std::string& inviter() const { return _inviter; }

protected:
    ~GKInvite() override = default;

private:
    std::string _inviter;
};

class GKMatchmaker {
public:
    using InviteHandler = std::function<void(GKInvite* acceptedInvite, const std::vector<std::string>& playersToInvite)>;

    static GKMatchmaker& sharedMatchmaker();
    void setInviteHandler(InviteHandler handler) { _inviteHandler = std::move(handler); }
    const InviteHandler& inviteHandler() const { return _inviteHandler; }
    // The network delivers an invitation (tests call this); it reaches the handler on the main thread.
    void receiveInvite(GKInvite* invite, const std::vector<std::string>& playersToInvite);

private:
    InviteHandler _inviteHandler;
};
