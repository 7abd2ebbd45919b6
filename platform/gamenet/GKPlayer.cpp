/*
 * Players, the local player and match invitations, all read from the shared GameNetwork. A player
 * load goes through complete() and, on success, keeps only the requested IDs the network knows, in
 * request order. The local player's ID, alias and friends are looked up on each call. A received
 * invite reaches the invite handler on a later run of the main-thread queue.
 */
#include "platform/gamenet/GKPlayer.h"

#include "platform/foundation/TaskQueue.h"

using platform::GameNetwork;
using platform::GameNetworkRequest;

GKPlayer* GKPlayer::playerWithID(const std::string& playerID, const std::string& alias) {
    auto* player = new GKPlayer();
    player->_playerID = playerID;
    player->_alias = alias;
    return autoreleased(player);
}

void GKPlayer::loadPlayersForIdentifiers(const std::vector<std::string>& identifiers, PlayersHandler handler) {
    GameNetwork::shared().complete(GameNetworkRequest::LoadPlayers, [identifiers, handler](const std::string& error) {
        std::vector<Ref<GKPlayer>> players;
        if (error.empty()) {
            const GameNetwork& network = GameNetwork::shared();
            for (const std::string& id : identifiers)
                if (network.hasPlayer(id)) players.push_back(playerWithID(id, network.aliasOf(id)));
        }
        if (handler) handler(players, error);
    });
}

GKLocalPlayer* GKLocalPlayer::localPlayer() {
    // Made once and never deleted, so the returned pointer stays valid until the process exits.
    static GKLocalPlayer* player = new GKLocalPlayer();
    return player;
}

bool GKLocalPlayer::isAuthenticated() const { return !GameNetwork::shared().signedInPlayerID().empty(); }

void GKLocalPlayer::authenticate() { GameNetwork::shared().authenticate(); }

const std::vector<std::string>* GKLocalPlayer::friends() const {
    const GameNetwork& network = GameNetwork::shared();
    // nullptr until a player is signed in and one friends load has succeeded; after that it points
    // into the network's own list.
    return isAuthenticated() && network.friendsLoaded() ? &network.friends() : nullptr;
}

void GKLocalPlayer::loadFriendsWithCompletionHandler(
    std::function<void(const std::vector<std::string>& friends, const std::string& error)> handler) {
    GameNetwork::shared().complete(GameNetworkRequest::LoadFriends, [handler](const std::string& error) {
        GameNetwork& network = GameNetwork::shared();
        // Friends count as loaded only after a successful request; on error the handler gets an
        // empty list.
        if (error.empty()) network.markFriendsLoaded();
        if (handler) handler(error.empty() ? network.friends() : std::vector<std::string>{}, error);
    });
}

const std::string& GKLocalPlayer::playerID() const { return GameNetwork::shared().signedInPlayerID(); }

const std::string& GKLocalPlayer::alias() const {
    // The alias is copied into a member so a reference can be returned; the next call overwrites
    // the text that earlier callers refer to.
    _cachedAlias = GameNetwork::shared().aliasOf(playerID());
    return _cachedAlias;
}

GKMatchmaker& GKMatchmaker::sharedMatchmaker() {
    static GKMatchmaker matchmaker;
    return matchmaker;
}

void GKMatchmaker::receiveInvite(GKInvite* invite, const std::vector<std::string>& playersToInvite) {
    Ref<GKInvite> held = invite;
    // The handler is read when the posted task runs on a later runPending, even if this call is on
    // the main thread, so a handler set after this call still gets the invite.
    platform::MainThreadQueue::shared().post([this, held, playersToInvite] {
        if (_inviteHandler) _inviteHandler(held.get(), playersToInvite);
    });
}
