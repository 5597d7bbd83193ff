# Writes the page's service worker OUT from IN: the list of files it keeps
# (FILES, in DIR) and its cache's name, a digest of those files, so that
# each build whose page differs gets a cache of its own.
#   cmake -DFILES=a;b -DDIR=... -DIN=web/sw.js -DOUT=.../sw.js -P web_sw.cmake
cmake_minimum_required(VERSION 3.25)
set(digests "")
set(quoted "")
foreach(name IN LISTS FILES)
  file(SHA256 "${DIR}/${name}" digest)
  string(APPEND digests "${digest} ${name}\n")
  list(APPEND quoted "\"${name}\"")
endforeach()
string(SHA256 page_digest "${digests}")
string(SUBSTRING "${page_digest}" 0 16 PAREX_WEB_DIGEST)
list(JOIN quoted ", " PAREX_WEB_FILES)
configure_file("${IN}" "${OUT}" @ONLY)
