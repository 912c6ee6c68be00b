// Each strategy's fields show only while that strategy is selected.

function toggleMorrowOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var MorrowContainer = document.getElementById('Morrow-container');

    strategyDropdown.addEventListener('change', function () {
        if (strategyDropdown.value === 'Morrow') {
            MorrowContainer.classList.remove('hidden');
        } else {
            MorrowContainer.classList.add('hidden');
        }
    });
}

function toggleQuenfieldOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var QuenfieldContainer = document.getElementById('Quenfield-container');
    var QuenfieldInput = document.getElementById('Quenfield_center_input');

    strategyDropdown.addEventListener('change', function () {
        if (strategyDropdown.value === 'Quenfield') {
            QuenfieldContainer.classList.remove('hidden');
        } else {
            QuenfieldContainer.classList.add('hidden');
            QuenfieldInput.value = "";
        }
    });
}

toggleMorrowOptions();
toggleQuenfieldOptions();
