/*
 * Reads outside-service settings, such as the maker-page addresses, from prefixed environment
 * variables, and opens or tests those pages through the app's URL opener. Every call reads the
 * environment again, so nothing is cached between calls.
 */
#include "framework/online/GameEngineOnlineSettings.h"

#include "framework/app/GameEngineAppServices.h"
#include "platform/app/URLOpener.h"

#include <cstdlib>

std::string gameEngineOnlineSetting(const std::string& name) {
    // The prefix is added before the lookup, and an unset variable gives an empty string rather
    // than a null.
    const char* value = std::getenv(("BRONDIX_" + name).c_str());
    return value ? value : "";
}

GameEngineMakerLinks gameEngineMakerLinks() {
    return {gameEngineOnlineSetting("MAKER_SOCIAL_APP"), gameEngineOnlineSetting("MAKER_SOCIAL_PAGE"),
            gameEngineOnlineSetting("MAKER_MICROBLOG_PAGE"), gameEngineOnlineSetting("MAKER_WEBSITE")};
}

void gameEngineOpenMakerPage(GameEngineMakerPage page) {
    const GameEngineMakerLinks links = gameEngineMakerLinks();
    switch (page) {
        case GameEngineMakerPage::Social:
            // The application link is tried first; the web page is opened only when the opener
            // refuses that link.
            if (!GameEngineAppServices::openURL(links.socialApp)) GameEngineAppServices::openURL(links.socialPage);
            break;
        case GameEngineMakerPage::Microblog: GameEngineAppServices::openURL(links.microblogPage); break;
        case GameEngineMakerPage::WebSite: GameEngineAppServices::openURL(links.webSite); break;
    }
}

bool gameEngineMakerPageSet(GameEngineMakerPage page) {
    const GameEngineMakerLinks links = gameEngineMakerLinks();
    switch (page) {
        case GameEngineMakerPage::Social:
            // Matches the Social case of gameEngineOpenMakerPage: it is enough for either address
            // to be openable.
            return platform::isOpenableURL(links.socialApp) || platform::isOpenableURL(links.socialPage);
        case GameEngineMakerPage::Microblog: return platform::isOpenableURL(links.microblogPage);
        case GameEngineMakerPage::WebSite: return platform::isOpenableURL(links.webSite);
    }
    return false;
}
