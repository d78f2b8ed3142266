/* Whether the driver runs under Wine, as Wine's own ntdll says: it exports
 * wine_get_version, which no Windows has. */
#pragma once

bool UnderWine();
