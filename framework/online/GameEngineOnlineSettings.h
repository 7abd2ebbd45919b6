#pragma once
// Keys, ids and addresses of the outside services are settings, never part of the code: each is
// read from the environment variable "BRONDIX_<name>" and is empty when unset. With an empty
// setting the service stays local.
#include <string>

std::string gameEngineOnlineSetting(const std::string& name);

// The maker's pages that link buttons open (the main menu's and the menu data's): the social
// network's application link and web page, the short-message network page and the web site.
// Settings "MAKER_SOCIAL_APP", "MAKER_SOCIAL_PAGE", "MAKER_MICROBLOG_PAGE" and "MAKER_WEBSITE".
struct GameEngineMakerLinks {
    std::string socialApp, socialPage, microblogPage, webSite;
};
GameEngineMakerLinks gameEngineMakerLinks();

// Opens one of those pages; the social page tries the network's application link first. An empty
// setting opens nothing.
enum class GameEngineMakerPage { Social, Microblog, WebSite };
void gameEngineOpenMakerPage(GameEngineMakerPage page);
// Whether opening the page could open anything: one of its settings is an address that opens.
bool gameEngineMakerPageSet(GameEngineMakerPage page);
