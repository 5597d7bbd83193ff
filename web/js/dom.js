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
