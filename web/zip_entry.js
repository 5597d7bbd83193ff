// The zip writer the page uses, made a classic script by the build's bundler
// (the page also runs from file://, where no module can be loaded).
// predictLength gives a zip's exact length before a byte of it is written.
import { makeZip, predictLength } from "client-zip";

globalThis.parexZip = { makeZip, predictLength };
