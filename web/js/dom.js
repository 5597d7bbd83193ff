// Small helpers for the page's elements. Every text from an archive is
// set as text (textContent), never as markup.

export const $ = (id) => document.getElementById(id);

export function element(tag, text, className) {
  const node = document.createElement(tag);
  if (text !== undefined) node.textContent = text;
  if (className) node.className = className;
  return node;
}

export function button(text, action) {
  const node = element("button", text);
  node.type = "button";
  if (action) node.dataset.action = action;
  return node;
}

export function say(text) {
  $("status").textContent = text;
}

// Sets the page's fixed labels from words.labels: an element's text by its
// data-words, its aria-label, placeholder and title by data-words-label,
// data-words-placeholder and data-words-title.
export function applyLabels(labels) {
  for (const node of document.querySelectorAll("[data-words]")) {
    node.textContent = labels[node.dataset.words];
  }
  const attributes = { wordsLabel: "aria-label", wordsPlaceholder: "placeholder", wordsTitle: "title" };
  for (const [key, attribute] of Object.entries(attributes)) {
    const selector = `[data-${key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}]`;
    for (const node of document.querySelectorAll(selector)) {
      node.setAttribute(attribute, labels[node.dataset[key]]);
    }
  }
}
