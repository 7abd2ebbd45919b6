#pragma once
// Keys, ids and addresses of the outside services are settings, never part of the code: each is
// read from the environment variable "BRONDIX_<name>" and is empty when unset. With an empty
// setting the service stays local.
#include <string>

std::string gameEngineOnlineSetting(const std::string& name);
