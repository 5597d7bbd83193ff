// The zip writer the page uses, made a classic script by the build's bundler
// (the page also runs from file://, where no module can be loaded).
import { makeZip } from "client-zip";

globalThis.parexZip = { makeZip };
