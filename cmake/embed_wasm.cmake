# Writes the WebAssembly module WASM into OUT as a classic script that sets
# parexCoreWasm to its bytes in hexadecimal: the page hands them to the
# runtime itself, so nothing is fetched, which a page opened from file://
# could not do and the page's policy would not allow.
file(READ "${WASM}" bytes HEX)
file(WRITE "${OUT}" "// The core's WebAssembly module, built from the parex sources.\n"
                    "var parexCoreWasm = \"${bytes}\";\n")
