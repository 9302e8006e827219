// How the console writes its figures.

/** A productive share 0..1 as a whole percentage; "—" when there is none. */
export function shareText(share: number | null): string {
  return share === null || !Number.isFinite(share) ? '—' : `${Math.round(share * 100)}%`;
}

/** The words of a comma- or line-separated list, trimmed, without empties or repeats. */
export function listOfText(text: string): string[] {
  const words = text
    .split(/[,\n]/)
    .map((word) => word.trim())
    .filter((word) => word !== '');
  return [...new Set(words)];
}
