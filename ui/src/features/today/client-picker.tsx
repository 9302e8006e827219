import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { NO_CLIENT_LABEL } from '../../lib/activity';
import type { Client } from '../../lib/types';

interface ClientPickerProps {
  /** Every client; the archived ones are not offered. */
  clients: readonly Client[];
  /** The block's client, marked in the list; null for none. */
  current: string | null;
  /** A client's id, or null for "Sin cliente". */
  onPick: (clientId: string | null) => void;
  onClose: () => void;
  /** Which edge of the button the list lines up with. */
  align?: 'left' | 'right';
}

/** A small list of clients under a row's client button; Escape or a click elsewhere closes it. */
export function ClientPicker({ clients, current, onPick, onClose, align = 'right' }: ClientPickerProps) {
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const onPointer = (event: PointerEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) onClose();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    document.addEventListener('pointerdown', onPointer);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointer);
      document.removeEventListener('keydown', onKey);
    };
  }, [onClose]);

  const fit = useFit(box);

  return (
    <div
      ref={box}
      role="listbox"
      aria-label="Asignar cliente"
      data-opens={fit.up ? 'up' : 'down'}
      style={{ maxHeight: fit.maxHeight }}
      className={`absolute ${align === 'right' ? 'right-0' : 'left-0'} ${fit.up ? 'bottom-full mb-1' : 'top-full mt-1'} z-20 w-56 overflow-y-auto rounded-lg border border-border bg-surface p-1 shadow-2xl`}
    >
      <Option selected={current === null} onClick={() => onPick(null)}>
        <span className="h-2 w-2 shrink-0 rounded-full border border-text-secondary" />
        <span className="truncate text-text-secondary">{NO_CLIENT_LABEL}</span>
      </Option>
      {clients
        .filter((client) => !client.archived)
        .map((client) => (
          <Option key={client.id} selected={client.id === current} onClick={() => onPick(client.id)}>
            <span className="h-2 w-2 shrink-0 rounded-full" style={{ backgroundColor: client.color }} />
            <span className="truncate">{client.name}</span>
          </Option>
        ))}
    </div>
  );
}

/** The list's tallest, when there is room for it. */
const MAX_LIST_PX = 256;
/** Kept free between the list and the edge of the area it opens in. */
const EDGE_PX = 8;

/**
 * Where the list fits: below its button when its entries fit there, otherwise on the side with
 * more room (above, on the last rows), no taller than that room: the rest scrolls.
 */
function useFit(box: RefObject<HTMLDivElement | null>): { up: boolean; maxHeight: number } {
  const [fit, setFit] = useState({ up: false, maxHeight: MAX_LIST_PX });
  useLayoutEffect(() => {
    const list = box.current;
    const button = list?.parentElement;
    if (!list || !button) return;
    const area = visibleArea(button);
    const anchor = button.getBoundingClientRect();
    const below = area.bottom - anchor.bottom - EDGE_PX;
    const above = anchor.top - area.top - EDGE_PX;
    const wanted = Math.min(MAX_LIST_PX, list.scrollHeight);
    const up = wanted > below && above > below;
    setFit({ up, maxHeight: Math.max(0, Math.min(MAX_LIST_PX, up ? above : below)) });
  }, [box]);
  return fit;
}

/** The part of the window an element can be seen in: the window, cut by every scrolling box around it. */
function visibleArea(element: HTMLElement): { top: number; bottom: number } {
  let top = 0;
  let bottom = window.innerHeight;
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    const overflow = getComputedStyle(parent).overflowY;
    if (overflow === 'auto' || overflow === 'scroll' || overflow === 'hidden') {
      const rect = parent.getBoundingClientRect();
      top = Math.max(top, rect.top);
      bottom = Math.min(bottom, rect.bottom);
    }
  }
  return { top, bottom };
}

function Option({ selected, onClick, children }: { selected: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      role="option"
      aria-selected={selected}
      onClick={onClick}
      className={`flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-xs text-text-primary transition-colors hover:bg-surface-hover ${
        selected ? 'bg-accent/15' : ''
      }`}
    >
      {children}
    </button>
  );
}
