// The page's icons: inline SVG drawn from one path each (24 by 24, stroked
// in the text's colour), so they follow the colour scheme, load nothing
// and need no file of their own. Decorative: every button that shows one
// has its name in words or in aria-label.
const kPaths = {
  open: "M3 6.5h6l2 2h10v10.5H3z",
  download: "M12 4v11M7 10l5 5 5-5M5 20h14",
  replace: "M12 16V5M7 10l5-5 5 5M5 20h14",
  delete: "M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v5M14 11v5",
  keep: "M9 14 4 9l5-5M4 9h11a5 5 0 0 1 0 10h-3",
  rename: "M4 20h4L19 9l-4-4L4 16zM13.5 6.5l4 4",
  preview: "M2 12s3.6-6.5 10-6.5S22 12 22 12s-3.6 6.5-10 6.5S2 12 2 12zM12 9.5a2.5 2.5 0 1 0 0 5 2.5 2.5 0 0 0 0-5z",
  menu: "M5 12h.01M12 12h.01M19 12h.01",
  zip: "M4 4h16v16H4zM12 4v2M12 8v2M12 12v2M10.5 16h3",
  save: "M5 4h11l3 3v13H5zM8 4v5h7V4M8 20v-6h8v6",
  tickAll: "M3 12.5 7.5 17 17 7.5M13 17l9-9.5",
  tickNone: "M5 5h14v14H5z",
  add: "M12 5v14M5 12h14",
  back: "M15 5l-7 7 7 7",
};

const kSvg = "http://www.w3.org/2000/svg";

// An icon as an <svg> element, hidden from screen readers.
export function icon(name) {
  const svg = document.createElementNS(kSvg, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("aria-hidden", "true");
  svg.setAttribute("focusable", "false");
  svg.classList.add("icon");
  const path = document.createElementNS(kSvg, "path");
  path.setAttribute("d", kPaths[name]);
  svg.append(path);
  return svg;
}

// Puts its icon into every <span data-icon> of the page's markup.
export function drawIcons(root) {
  for (const place of root.querySelectorAll("span[data-icon]")) {
    place.replaceWith(icon(place.dataset.icon));
  }
}
