import { test } from "node:test";
import { skipUnlessReady } from "./ready.mjs";
skipUnlessReady(process.env);
test("placeholder", () => {});
