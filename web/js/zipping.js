// Taking entries out: one entry as a download, or several as one zip
// (client-zip, bundled as zip.js), stored, with UTF-8 names, refused where
// unpacking refuses and asked about first where it is large.
import { core } from "./core.js";
import { $, element, say } from "./dom.js";
import { entryBlob, entryLength, saveBlob } from "./entry_bytes.js";
import { bytesAndReadable, guardWords, readableSize } from "./format.js";
import { state } from "./state.js";
import { words } from "./strings.js";

/* global parexZip */

// A zip larger than this goes straight to a file the user picks, where the
// browser can write one as it goes, and is never put together in memory:
// where it cannot, such a zip is not written at all. The page asks before
// writing one this large, or one larger than kAskAboveTimes the archive
// (entries that repeat the archive's bytes, or 0xFF past its end).
const kZipInMemoryLimit = 1024 * 1024 * 1024;
const kAskAboveTimes = 4;

let zipAbort = null;   // the AbortController of the zip being written
let zipAnswer = null;  // answers the question about a large zip while it is asked

// Where a zip stands, for whoever watches the page (its tests): asking,
// writing, written, declined, cancelled, refused or failed.
function setZipState(text) {
  document.body.dataset.zip = text;
}

// Why a file cannot be read, from the browser's error: a folder (which a
// drop hands over as a file) or a file gone since it was chosen read as
// NotFoundError in Chromium, as AbortError in Firefox.
export function unreadableReason(error) {
  if (error.name === "NotFoundError" || error.name === "AbortError") return words.unreadableFolderOrGone;
  if (error.name === "NotReadableError") return words.unreadableRefused;
  return `${error.name}: ${error.message.replace(/\.$/, "")}`;
}

// Why unpacking would refuse to write entry `e` unless forced, in the
// page's words; "" if it would write it, or the page's force is set.
function entryRefusal(e) {
  if (state.force) return "";
  if (state.table.refused) return guardWords(state.table);
  return e.readsAsOption ? words.itReadsAsOption : "";
}

export function downloadEntry(i) {
  if (i < 0 || i >= state.entries.length) return;
  const e = state.entries[i];
  const refusal = entryRefusal(e);
  if (refusal) {
    say(words.notTakenOut(e.name, refusal));
    return;
  }
  saveBlob(entryBlob(i), e.name || "entry");
}

// Answers a question about a zip that is asked as no: another archive opens.
export function dropQuestion() {
  if (zipAnswer) zipAnswer(false);
}

export function answerQuestion(yes) {
  if (zipAnswer) zipAnswer(yes);
}

export function cancelZip() {
  if (zipAbort) zipAbort.abort();
}

// Asks whether to write a zip, below the buttons; resolves true when the
// user agrees, false when not (or when another archive is opened).
function ask(question) {
  $("zip-ask-text").textContent = question;
  $("zip-ask").hidden = false;
  setZipState("asking");
  $("zip-go").focus();
  return new Promise((resolve) => {
    zipAnswer = (yes) => {
      zipAnswer = null;
      $("zip-ask").hidden = true;
      resolve(yes);
    };
  });
}

// What to ask before writing a zip of `zipLength` bytes: its size against
// the limits above; "" when it is within them.
function zipQuestion(zipLength) {
  const size = state.file.size;
  const times = size > 0 ? zipLength / size : Infinity;
  if (zipLength <= kZipInMemoryLimit && times <= kAskAboveTimes) return "";
  return words.zipQuestion(bytesAndReadable(zipLength), size > 0 ? times.toFixed(1) : null);
}

function showZipProgress(done, total) {
  $("zip-meter").max = total;
  $("zip-meter").value = done;
  $("zip-progress-text").textContent = words.zipProgress(readableSize(done), readableSize(total));
}

// Writes the zip of `inputs`, `zipLength` bytes, as a stream that the
// user can cancel: straight into a file they pick when it is larger than
// kZipInMemoryLimit (the caller has made sure the browser can), else put
// together first and downloaded. True when it was written.
async function writeZip(inputs, zipLength, zipName) {
  const controller = new AbortController();
  zipAbort = controller;
  let done = 0;
  const counter = new TransformStream({
    transform(chunk, stream) {
      done += chunk.length;
      showZipProgress(done, zipLength);
      stream.enqueue(chunk);
    },
  });
  try {
    if (zipLength > kZipInMemoryLimit) {
      let handle;
      try {
        handle = await window.showSaveFilePicker({ suggestedName: zipName });
      } catch (error) {
        say(error.name === "AbortError" ? words.noZip : words.noZipBecause(error.message));
        setZipState("declined");
        return false;
      }
      const writable = await handle.createWritable();
      showZipProgress(0, zipLength);
      $("zip-progress").hidden = false;
      setZipState("writing");
      // Cancelled, the pipe aborts the file's stream, which drops what it wrote.
      await parexZip.makeZip(inputs).pipeThrough(counter)
        .pipeTo(writable, { signal: controller.signal });
    } else {
      showZipProgress(0, zipLength);
      $("zip-progress").hidden = false;
      setZipState("writing");
      const stream = parexZip.makeZip(inputs).pipeThrough(counter, { signal: controller.signal });
      saveBlob(await new Response(stream).blob(), zipName);
    }
    return true;
  } catch (error) {
    if (controller.signal.aborted) {
      say(words.zipCancelled);
      setZipState("cancelled");
    } else {
      say(words.noZipFailed(unreadableReason(error)));
      setZipState("failed");
    }
    return false;
  } finally {
    zipAbort = null;
    $("zip-progress").hidden = true;
  }
}

// Why a zip leaves entry `e` out, or "" when it holds it: the core's
// place for it, by the door's names.
function leftOutWhy(e) {
  const place = core.zipPlace;
  if (e.zipPlace === place.inZip || (e.zipPlace === place.readsAsOption && state.force)) return "";
  if (e.zipPlace === place.nameRefused) return words.leftOutNameRefused;
  if (e.zipPlace === place.replaced) return words.leftOutReplaced;
  return words.leftOutReadsAsOption;
}

export async function downloadZip(indexes) {
  if (zipAbort || zipAnswer) {
    say(words.zipUnderWay);
    return;
  }
  if (state.table.refused && !state.force) {
    say(words.noZipRefused(guardWords(state.table)));
    setZipState("refused");
    return;
  }
  const taken = [];
  const left = [];
  for (const i of indexes) {
    const e = state.entries[i];
    const why = leftOutWhy(e);
    if (why) left.push(words.leftOut(e.name, why));
    else taken.push(e);
  }
  $("left-out").replaceChildren(...left.map((text) => element("li", text)));
  const leftOut = words.leftOutCount(left.length);
  if (taken.length === 0) {
    say(words.nothingToZip);
    return;
  }
  const lastModified = new Date(state.file.lastModified);
  const inputs = taken.map((e) => ({
    name: e.name, input: entryBlob(e.index), size: entryLength(e), lastModified,
  }));
  const zipLength = Number(parexZip.predictLength(inputs.map(({ name, size }) => ({ name, size }))));
  const zipName = `${state.file.name.replace(/\.[^.]*$/, "")}.zip`;
  if (zipLength > kZipInMemoryLimit && !window.showSaveFilePicker) {
    say(words.zipTooLarge(bytesAndReadable(zipLength), readableSize(kZipInMemoryLimit)));
    setZipState("refused");
    return;
  }
  const question = zipQuestion(zipLength);
  if (question && !(await ask(question))) {
    say(words.noZip);
    setZipState("declined");
    return;
  }
  say(words.zipWriting(taken.length, bytesAndReadable(zipLength), leftOut));
  if (await writeZip(inputs, zipLength, zipName)) {
    say(words.zipWritten(taken.length, leftOut));
    setZipState("written");
  }
}
