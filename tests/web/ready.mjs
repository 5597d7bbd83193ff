// Whether the page's tests can run here: the browser that PAREX_BROWSER
// names (chromium, as before, or firefox), at the path PAREX_BROWSER_PATH
// gives, the built page and the npm packages that drive the browser and
// check the page. Exits 77 (skipped) when a piece is missing, unless
// PAREX_REQUIRE_WEB_TESTS is set, when that fails.
import fs from "node:fs";
import path from "node:path";

const kPieces = {
  chromium: { debian: "chromium", driver: "playwright-core" },
  firefox: { debian: "firefox-esr", driver: "puppeteer-core" },
};

function missingPiece(env) {
  const kind = env.PAREX_BROWSER || "chromium";
  const pieces = kPieces[kind];
  if (!pieces) return `PAREX_BROWSER is "${kind}", which is neither chromium nor firefox`;
  const browserPath = env.PAREX_BROWSER_PATH || "";
  if (!browserPath || browserPath.endsWith("NOTFOUND")) {
    return `${kind} is not installed (Debian: ${pieces.debian})`;
  }
  if (!fs.existsSync(path.join(env.PAREX_WEB_DIR || "", "index.html"))) {
    return "the page is not built (the web target needs Debian's emscripten and npm)";
  }
  for (const name of [pieces.driver, "axe-core"]) {
    if (!fs.existsSync(path.join(env.PAREX_WEB_NPM_DIR || "", "node_modules", name))) {
      return `${name} is not installed (the web target runs npm ci)`;
    }
  }
  return "";
}

// Returns the browser's path, or ends the run as skipped (or failed).
export function skipUnlessReady(env) {
  const missing = missingPiece(env);
  if (missing) {
    if (env.PAREX_REQUIRE_WEB_TESTS) {
      console.error(`The web tests cannot run: ${missing}.`);
      process.exit(1);
    }
    console.log(`Web tests skipped: ${missing}.`);
    process.exit(77);
  }
  return env.PAREX_BROWSER_PATH;
}
