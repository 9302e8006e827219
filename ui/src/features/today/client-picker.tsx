import { useEffect, useRef } from 'react';
import type { Client } from '../../lib/types';

interface ClientPickerProps {
  clients: readonly Client[];
  onPick: (client: Client) => void;
  onClose: () => void;
}

/** A small list of clients under an unclassified row; Escape or a click elsewhere closes it. */
export function ClientPicker({ clients, onPick, onClose }: ClientPickerProps) {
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
      className="absolute right-0 top-full z-20 mt-1 max-h-64 w-56 overflow-y-auto rounded-lg border border-border bg-surface p-1 shadow-2xl"
    >
      {clients.map((client) => (
        <button
          key={client.id}
          type="button"
          role="option"
          aria-selected={false}
          onClick={() => onPick(client)}
          className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-xs text-text-primary transition-colors hover:bg-surface-hover"
        >
          <span className="h-2 w-2 shrink-0 rounded-full" style={{ backgroundColor: client.color }} />
          <span className="truncate">{client.name}</span>
        </button>
      ))}
    </div>
  );
}
