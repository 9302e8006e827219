import { useEffect, useRef, type ReactNode } from 'react';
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

export const NO_CLIENT_LABEL = 'Sin cliente';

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

  return (
    <div
      ref={box}
      role="listbox"
      aria-label="Asignar cliente"
      className={`absolute ${align === 'right' ? 'right-0' : 'left-0'} top-full z-20 mt-1 max-h-64 w-56 overflow-y-auto rounded-lg border border-border bg-surface p-1 shadow-2xl`}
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
